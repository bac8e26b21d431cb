#include "SampleList.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <unordered_map>

#include "tessarel/forms/Files.h"
#include "tessarel/forms/IniFiles.h"
#include "tessarel/rtl/Math.h"

using namespace tessarel;

namespace {

const char* const kSection = "test";
const char* const kFileName = "test.ini";

AnsiString SampleKey(std::int32_t n) { return "s" + IntToStr(n); }

// Sample n as stored, or false when the list ends there: a missing key gives back the
// default itself, which no value of the file can be. One lookup a sample, not two.
const char kMissing[] = "";
bool ReadSample(TIniFile& ini, std::int32_t n, std::string_view& value)
{
    value = ini.ReadStoredString(kSection, SampleKey(n), std::string_view(kMissing, 0));
    return value.data() != kMissing;
}

std::uint64_t TextHash(std::string_view text)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : text)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

} // namespace

void TSamples::Add(std::string_view text)
{
    FText.append(text);
    FEnds.push_back(static_cast<std::uint32_t>(FText.size()));
}

std::string_view TSamples::operator[](std::size_t i) const
{
    const std::size_t from = i == 0 ? 0 : FEnds[i - 1];
    return std::string_view(FText).substr(from, FEnds[i] - from);
}

void TSamples::Replace(std::size_t i, std::string_view text)
{
    const std::size_t from = i == 0 ? 0 : FEnds[i - 1];
    const std::size_t to = FEnds[i];
    FText.replace(from, to - from, text);
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(to - from);
    for (std::size_t k = i; k < FEnds.size(); ++k)
        FEnds[k] = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(FEnds[k]) + shift);
}

void TSamples::Insert(std::size_t i, std::size_t count)
{
    const std::uint32_t at = i == 0 ? 0 : FEnds[i - 1];
    FEnds.insert(FEnds.begin() + static_cast<std::ptrdiff_t>(i), count, at);
}

void TSamples::Remove(std::size_t i, std::size_t count)
{
    const std::size_t from = i == 0 ? 0 : FEnds[i - 1];
    const std::size_t to = FEnds[i + count - 1];
    FText.erase(from, to - from);
    FEnds.erase(FEnds.begin() + static_cast<std::ptrdiff_t>(i), FEnds.begin() + static_cast<std::ptrdiff_t>(i + count));
    for (std::size_t k = i; k < FEnds.size(); ++k)
        FEnds[k] -= static_cast<std::uint32_t>(to - from);
    if (FEnds.empty()) {
        std::string().swap(FText);
        std::vector<std::uint32_t>().swap(FEnds);
    }
}

std::vector<AnsiString> TSamples::ToVector() const
{
    std::vector<AnsiString> all;
    for (std::size_t i = 0; i < Count(); ++i)
        all.emplace_back((*this)[i]);
    return all;
}

TSampleCounts::TSampleCounts(const TSamples& samples)
{
    FHashes.reserve(samples.Count());
    for (std::size_t i = 0; i < samples.Count(); ++i)
        Add(samples[i]);
    Seal();
}

void TSampleCounts::Add(std::string_view text) { FHashes.push_back(TextHash(text)); }

void TSampleCounts::Seal() { std::sort(FHashes.begin(), FHashes.end()); }

std::size_t TSampleCounts::Count(std::string_view text) const
{
    const auto range = std::equal_range(FHashes.begin(), FHashes.end(), TextHash(text));
    return static_cast<std::size_t>(range.second - range.first);
}

TSamplePlace SamplePlace(const QString& exeName)
{
    const QString folder = ExtractFilePath(exeName);
    const QString beside = folder + QLatin1String(kFileName);
    if (CanWrite(folder.isEmpty() ? QStringLiteral(".") : folder))
        return {beside, QString()};
    TSamplePlace place;
    place.InUserFolder = true;
    place.File = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/') +
                 QLatin1String(kFileName);
#ifndef TESSAREL_STARTER_FOLDER
#define TESSAREL_STARTER_FOLDER "../share/tessarel/"
#endif
    // The starter list of an install: share/tessarel seen from where the install puts the
    // program, or from a bin folder beside share (a copy made by hand).
    QString installed;
    for (const char* relative : {TESSAREL_STARTER_FOLDER, "../share/tessarel/"}) {
        installed = QDir::cleanPath(folder + QString::fromUtf8(relative)) + QLatin1Char('/') + QLatin1String(kFileName);
        if (FileExists(installed))
            break;
    }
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
        list.Error = "Unable to read " +
                     (FileExists(place.File) || place.Seed.isEmpty() ? place.File : place.Seed).toStdString();
        return list;
    case TIniLoadState::lsTooLarge:
        list.Error = "test.ini is too large (" + std::to_string(ini.LoadedSize()) + " bytes)";
        return list;
    case TIniLoadState::lsMissing:
    case TIniLoadState::lsLoaded:
        break;
    }
    const bool ansi = ini.Encoding() == TIniEncoding::ieAnsi;
    // Room for the whole list first: a list that grows by doubling may take twice its size.
    std::size_t count = 0, bytes = 0;
    std::string_view stored;
    for (std::int32_t n = 0; ReadSample(ini, n, stored); n = CheckedAdd(n, 1)) {
        ++count;
        bytes += stored.size();
    }
    list.Samples.Reserve(count, bytes);
    for (std::int32_t n = 0; ReadSample(ini, n, stored); n = CheckedAdd(n, 1)) {
        if (ansi)
            list.Samples.Add(stored);
        else
            list.Samples.Add(ini.StoredToAnsi(stored));
    }
    return list;
}

namespace {

// The list as the file holds it now, with the gained formulas it does not hold yet, into
// ini; written: the counts of that list.
void MergeSampleList(TIniFile& ini, const TSampleCounts& loaded, const std::vector<AnsiString>& gained,
                     TSampleCounts& written)
{
    const bool ansi = ini.Encoding() == TIniEncoding::ieAnsi;

    // How many times the file holds each gained formula now.
    std::unordered_map<std::string_view, std::size_t> inFile;
    for (const AnsiString& formula : gained)
        inFile.emplace(formula, 0);
    std::int32_t count = 0;
    std::string_view value;
    while (ReadSample(ini, count, value))
        count = CheckedAdd(count, 1);
    std::vector<std::string_view> stored;
    stored.reserve(static_cast<std::size_t>(count));
    written = TSampleCounts();
    written.Reserve(static_cast<std::size_t>(count) + gained.size());
    for (std::int32_t n = 0; ReadSample(ini, n, value); n = CheckedAdd(n, 1)) {
        stored.push_back(value);
        const AnsiString converted = ansi ? AnsiString() : ini.StoredToAnsi(stored.back());
        const std::string_view text = ansi ? stored.back() : std::string_view(converted);
        if (const auto it = inFile.find(text); it != inFile.end())
            ++it->second;
        written.Add(text);
    }
    // A formula the file holds more often than the list this run started from was saved
    // already, by this run or another.
    std::unordered_map<std::string_view, std::size_t> savedAlready;
    for (const auto& [formula, count] : inFile) {
        const std::size_t before = loaded.Count(formula);
        savedAlready.emplace(formula, count > before ? count - before : 0);
    }

    ini.EraseSection(kSection);
    std::int32_t n = 0;
    for (const std::string_view value : stored) {
        ini.WriteStoredString(kSection, SampleKey(n), value);
        n = CheckedAdd(n, 1);
    }
    for (const AnsiString& formula : gained) {
        std::size_t& already = savedAlready[formula];
        if (already > 0) {
            --already;
            continue;
        }
        ini.WriteString(kSection, SampleKey(n), formula);
        n = CheckedAdd(n, 1);
        written.Add(formula);
    }
}

} // namespace

TSampleCounts SaveSampleList(const TSamplePlace& place, const TSampleCounts& loaded,
                             const std::vector<AnsiString>& gained)
{
    if (place.InUserFolder)
        QDir().mkpath(ExtractFileDir(place.File));
    // Beside the file the name leads to: two names linked to one list share its lock.
    // A holder that does not let go (a copy stopped in a debugger, a hung network
    // folder) fails the save after a while, as does a lock that cannot be had at all:
    // the formulas stay for the next try.
    const TFileLock lock(ResolveLinks(place.File) + QStringLiteral(".lock"), kSampleLockWaitMilliseconds);
    if (!lock.Locked())
        throw EIniFileException::UnableToWrite(AnsiFileName(place.File));
    // An editor or a script takes no lock: when one changed the file after it was read
    // here, the formulas are added to what it holds then.
    for (int attempt = 1;; ++attempt) {
        TIniFile ini(place.File, place.Seed);
        TSampleCounts written;
        MergeSampleList(ini, loaded, gained, written);
        // Raises when the file cannot be written; the file stays as it was.
        if (ini.UpdateFileIfUnchanged()) {
            written.Seal();
            return written;
        }
        if (attempt == kSampleMerges)
            throw EIniFileException::UnableToWrite(ini.FileName());
    }
}
