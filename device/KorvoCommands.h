// The module's bootloader command set: query, switch and reset, erase, write, read and sign its
// internal flash, and erase and write its external flash. Every function sends one command through
// ActiveDriver, returns whether it succeeded and leaves its result text in ResultStr.
#pragma once

#include "device/KorvoDriver.h"

#include <QString>
#include <cstdint>

// The operands end at the frame's last position.
constexpr uint8_t MaxDeviceDataLength = 57;
constexpr uint8_t MaxSignDataLength = 56;
// The external flash is erased in blocks of this many bytes, numbered from address 0.
constexpr uint32_t ExternalFlashBlockSize = 0x10000;

bool KDLL_AskDeviceInfo(QString& ResultStr);
bool KDLL_EraseApplication(QString& ResultStr);
bool KDLL_WriteDeviceData(bool ExternalFlash, uint32_t Address, uint8_t Length, const TOperandArray& Data,
                          QString& ResultStr);
bool KDLL_ProgramComplete(QString& ResultStr);
// Data receives Length bytes on success (it grows if it is shorter) and is left alone on failure.
bool KDLL_ReadDeviceData(bool ExternalFlash, uint32_t Address, uint8_t Length, TOperandArray& Data,
                         QString& ResultStr);
bool KDLL_ResetDevice(bool ResetFlag, QString& ResultStr);
// An empty Data sends no data bytes.
bool KDLL_SignFlash(uint8_t SubCommand, uint32_t Address, uint8_t Length, const TOperandArray& Data,
                    QString& ResultStr);
bool KDLL_EraseExternalFlashBlock(uint8_t BlockNumber, QString& ResultStr);
bool KDLL_SwitchToBootloader(QString& ResultStr);
// The two restart commands above are true only when the module is back after their own wait. A
// module that takes longer to re-enumerate gives false with CommandTimeoutText although the command
// went out: that is no failure. Any other text says why the command was not sent.
inline bool RestartUnderWay(const QString& ResultStr) {
    return ResultStr == QLatin1String(CommandTimeoutText);
}
