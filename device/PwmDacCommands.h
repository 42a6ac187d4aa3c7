// The relay command set for the PWM DAC board behind the module: front transmission, ping and
// version texts, the board's bootloader, data transfer and restart. All go out as module command
// 0x10 with a relay sub-command; each function returns whether it succeeded and fills ResultStr.
#pragma once

#include "device/KorvoDriver.h"

#include <QString>
#include <cstdint>

enum TPWMDACActive { pwmNone = 0, pwmBootloader = 1, pwmApplication = 2 };

// One send-data request carries at most this many bytes.
constexpr int32_t MaxPwmDacDataCount = 33;
// Where the board keeps its two version texts, in its controller memory.
constexpr uint32_t PwmDacControllerVersionAddress = 0x1E1A0;
constexpr uint32_t PwmDacDspVersionAddress = 0x1E1C0;
constexpr int PwmDacVersionBlockSize = 32;

bool KDLL_PWMDAC_FrontTransmission(bool Enable, QString& ResultStr);
bool KDLL_PWMDAC_SwitchToBootloader(QString& ResultStr);
bool KDLL_PWMDAC_Reboot(bool StartApplication, QString& ResultStr);
// Which: 1 the controller's version, 2 the DSP's; the text comes back in ResultStr.
bool KDLL_PWMDAC_ReadPwmDacVersion(uint8_t Which, QString& ResultStr);
bool KDLL_PWMDAC_Ping(TPWMDACActive& Mode, QString& ResultStr);
bool KDLL_PWMDAC_SetAddressInfo(bool Verify, bool ControllerMemory, uint32_t Address, QString& ResultStr);
bool KDLL_PWMDAC_SendData(bool Verify, const TOperandArray& Data, int32_t Count, QString& ResultStr);
bool KDLL_PWMDAC_ReadData(bool Flag, uint32_t Number, QString& ResultStr);
// Writes a version text (empty: erases it) through the address and data commands. It fails when
// any of them fails; ResultStr then holds the first failure's text, and when the closing address
// failed after a failed block, "; closing address: " and that one's too.
bool KDLL_PWMDAC_WritePwmDacVersion(uint8_t Which, const QString& Version, QString& ResultStr);

// The 32-byte block in which the board keeps a version text: character k as its low byte at 2k.
TOperandArray PwmDacVersionBlock(const QString& Version);

// The answer decoders: BufferIn positions 5 to 20; positions beyond the buffer read as 0.
// The version text up to the first 0 byte, without blanks and control characters at either end.
QString DecodePwmDacVersionText(const TKvoUsbDataBuffer& BufferIn);
// The 16 bytes as "0xAB" items separated by blanks.
QString DecodePwmDacReadData(const TKvoUsbDataBuffer& BufferIn);
