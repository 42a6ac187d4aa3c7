#include "app/VendrelZadIr.h"

#include "app/MainForm.h"
#include "app/ZadirStyle.h"
#include "log/KvoLog.h"

#include <QApplication>
#include <hidapi.h>

int VendrelZadIr(int argc, char** argv) {
    hid_init();
    TProgramLogScope programLog;
    int result = 0;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName("VendrelZadIr");
        ApplyZadirStyle(application);
        TfrmMain window(QApplication::arguments().mid(1));
        window.show();
        result = QApplication::exec();
    }
    hid_exit();
    return result;
}
