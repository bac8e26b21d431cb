#include "SampleList.h"

#include <QDir>
#include <QStandardPaths>

#include <string>
#include <unordered_map>

#include "tessarel/forms/Files.h"
#include "tessarel/forms/IniFiles.h"
#include "tessarel/rtl/Math.h"

using namespace tessarel;

namespace {

const char* const kSection = "test";
const char* const kFileName = "test.ini";

AnsiString SampleKey(std::int32_t n) { return "s" + IntToStr(n); }

} // namespace

TSamplePlace SamplePlace(const QString& exeName)
{
    const QString folder = ExtractFilePath(exeName);
    const QString beside = folder + QLatin1String(kFileName);
    if (CanWrite(folder.isEmpty() ? QStringLiteral(".") : folder))
        return {beside, QString()};
    TSamplePlace place;
    place.File = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/') +
                 QLatin1String(kFileName);
    const QString installed = QDir::cleanPath(folder + QStringLiteral("../share/tessarel/")) + QLatin1Char('/') +
                              QLatin1String(kFileName);
    if (FileExists(beside))
        place.Seed = beside;
    else if (FileExists(installed))
        place.Seed = installed;
    return place;
}

TSampleList LoadSampleList(const TSamplePlace& place)
{
    TSampleList list;
    TIniFile ini(place.File, place.Seed);
    switch (ini.LoadState()) {
    case TIniLoadState::lsUnreadable:
        list.Error = "Unable to read " + AnsiFileName(FileExists(place.File) || place.Seed.isEmpty() ? place.File : place.Seed);
        return list;
    case TIniLoadState::lsTooLarge:
        list.Error = "test.ini is too large (" + std::to_string(ini.LoadedSize()) + " bytes)";
        return list;
    case TIniLoadState::lsMissing:
    case TIniLoadState::lsLoaded:
        break;
    }
    for (std::int32_t n = 0; ini.ValueExists(kSection, SampleKey(n)); n = CheckedAdd(n, 1))
        list.Samples.push_back(ini.ReadString(kSection, SampleKey(n), ""));
    return list;
}

std::vector<AnsiString> SaveSampleList(const TSamplePlace& place, const std::vector<AnsiString>& loaded,
                                       const std::vector<AnsiString>& gained)
{
    if (!place.Seed.isEmpty())
        QDir().mkpath(ExtractFileDir(place.File));
    const TFileLock lock(place.File + QStringLiteral(".lock"));
    TIniFile ini(place.File, place.Seed);

    // The file's samples as it holds them (a UTF-8 file keeps characters the code page
    // lacks), and how many of each it holds beyond what this run loaded.
    std::vector<std::string> stored;
    std::vector<AnsiString> result;
    std::unordered_map<AnsiString, std::int64_t> extra;
    for (std::int32_t n = 0; ini.ValueExists(kSection, SampleKey(n)); n = CheckedAdd(n, 1)) {
        stored.push_back(ini.ReadStoredString(kSection, SampleKey(n), ""));
        result.push_back(ini.ReadString(kSection, SampleKey(n), ""));
        ++extra[result.back()];
    }
    for (const AnsiString& sample : loaded)
        --extra[sample];

    std::vector<AnsiString> added;
    for (const AnsiString& formula : gained) {
        const auto it = extra.find(formula);
        if (it != extra.end() && it->second > 0) {
            --it->second; // saved already, by this run or another
            continue;
        }
        added.push_back(formula);
    }

    ini.EraseSection(kSection);
    std::int32_t n = 0;
    for (const std::string& value : stored) {
        ini.WriteStoredString(kSection, SampleKey(n), value);
        n = CheckedAdd(n, 1);
    }
    for (const AnsiString& formula : added) {
        ini.WriteString(kSection, SampleKey(n), formula);
        n = CheckedAdd(n, 1);
        result.push_back(formula);
    }
    // Raises when the file cannot be written; the file stays as it was.
    ini.UpdateFile();
    return result;
}
