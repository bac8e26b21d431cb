#pragma once
// The sample list in test.ini: where it lives, loading it, and saving what a run of the
// program gained into the list as the file holds it at that moment.

#include <QString>

#include <cstdint>
#include <vector>

#include "tessarel/rtl/SysUtils.h"

// Where the list is read and written. Beside the program while its folder can be
// written; otherwise in the user's configuration folder, made at the first save from the
// list that came with the program (Seed: beside it, or in share/tessarel of an
// installation), which is never written.
struct TSamplePlace {
    QString File;
    QString Seed;
};
TSamplePlace SamplePlace(const QString& exeName);

struct TSampleList {
    std::vector<tessarel::AnsiString> Samples;
    // A message for the user when the file exists but was not read; empty otherwise.
    tessarel::AnsiString Error;
};
// s0, s1, ... of section "test", up to the first missing number.
TSampleList LoadSampleList(const TSamplePlace& place);

// Adds to the list as the file holds it now the formulas gained since loaded was read:
// under a lock, the file is read again, every sample in it is kept in its order, and each
// gained formula follows unless the file gained the same one meanwhile (as many times as
// it did). Gives the list written; raises "Unable to write to <path>" when the file
// cannot be written or was not read whole, and then leaves it as it was.
std::vector<tessarel::AnsiString> SaveSampleList(const TSamplePlace& place,
                                                 const std::vector<tessarel::AnsiString>& loaded,
                                                 const std::vector<tessarel::AnsiString>& gained);
