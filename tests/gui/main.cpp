// Runs one group of GUI tests (named as the first argument), or all of them.

#include <QTest>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Fixture.h"

using namespace tessarel;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    std::vector<char*> args(argv, argv + argc);
    std::string only;
    if (args.size() > 1 && TestGroups().count(args[1]) != 0) {
        only = args[1];
        args.erase(args.begin() + 1);
    }
    int qtArgc = static_cast<int>(args.size());
    TApplication application(qtArgc, args.data());
    Application->Initialize();
    // Message boxes answer at once, with the answer a test gave or the default.
    SetMessageBoxHook([](const TMessageBoxRequest& box) {
        Messages().Boxes.push_back(box);
        if (Messages().Answers.empty())
            return box.DefaultButton;
        const std::size_t answer = Messages().Answers.front();
        Messages().Answers.pop_front();
        return answer;
    });

    int failed = 0;
    for (const auto& [name, make] : TestGroups()) {
        if (!only.empty() && name != only)
            continue;
        auto tests = make();
        failed += QTest::qExec(tests.get(), qtArgc, args.data());
    }
    return failed;
}
