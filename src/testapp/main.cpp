// Test_Tessarel: one window for trying formulas on a TTessarel.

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
    Application->SetHelpFile("Tessarel.html");
    Application->CreateForm(Form1);
    Application->CreateForm(fAbout);
    RunTestHook();
    Application->Run();
    return 0;
}
