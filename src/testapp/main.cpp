// Test_Tessarel: one window for trying formulas on a TTessarel.

#include "Testform.h"
#include "tessarel/forms/Forms.h"
#include "ufAbout.h"

using namespace tessarel;

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    Application->Initialize();
    Application->SetHelpFile("Tessarel.html");
    Application->CreateForm(Form1);
    Application->CreateForm(fAbout);
    Application->Run();
    return 0;
}
