// Test_Tessarel: one window for trying formulas on a TTessarel.

#include <QApplication>
#include <QIcon>
#include <QCoreApplication>

#include "Testform.h"
#include "tessarel/forms/Forms.h"
#include "ufAbout.h"

using namespace tessarel;

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    // The user's configuration folder for the program: ~/.config/Tessarel.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("Tessarel"));
    Application->Initialize();
    // The desktop finds the entry and its icon by this id. The window icon is the 32 x 32
    // picture, and the same picture as outlines at every other size.
    QGuiApplication::setDesktopFileName(QStringLiteral(TESSAREL_APP_ID));
    QIcon icon(QStringLiteral(":/MAINICON.svg"));
    icon.addFile(QStringLiteral(":/MAINICON"), QSize(32, 32));
    QApplication::setWindowIcon(icon);
    Application->SetHelpFile("Tessarel.html");
    Application->CreateForm(Form1);
    Application->CreateForm(fAbout);
    RunTestHook();
    return Application->Run();
}
