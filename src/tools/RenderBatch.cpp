#include "RenderBatch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>

#include "Json.h"
#include "RenderOptions.h"

namespace {

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The one integer conversion of a pattern: where it starts and ends, and its flags.
struct TConversion {
    std::size_t Begin = std::string::npos, End = 0;
    bool Zero = false;
    int Width = 0;
};

TConversion FindConversion(const std::string& pattern)
{
    TConversion found;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        TConversion c;
        c.Begin = i;
        if (j < pattern.size() && pattern[j] == '0') {
            c.Zero = true;
            ++j;
        }
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && c.Width < 100)
            c.Width = c.Width * 10 + (pattern[j++] - '0');
        if (j >= pattern.size() || pattern[j] != 'd' || (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9'))
            throw TUsageError("--output-pattern: '" + pattern + "': only %d, %5d or %05d (and %% for a per cent sign) may stand in it");
        if (found.Begin != std::string::npos)
            throw TUsageError("--output-pattern: '" + pattern + "' has more than one number in it");
        c.End = j + 1;
        found = c;
        i = j;
    }
    if (found.Begin == std::string::npos)
        throw TUsageError("--output-pattern: '" + pattern + "' needs the formula's number in it (%d or %05d)");
    return found;
}

// ---- JSON Lines -------------------------------------------------------------------------

// A line's object: a flat JSON object of strings, numbers, true, false and null.
class TJsonLine {
public:
    explicit TJsonLine(const std::string& text) : FText(text) {}

    struct TMember {
        std::string Key;
        enum class TKind { String, Number, True, False, Null } Kind;
        std::string Value; // a string's text, a number as written
    };

    std::vector<TMember> Object()
    {
        std::vector<TMember> members;
        Blank();
        Expect('{', "an object");
        Blank();
        if (Peek() == '}') {
            ++FAt;
        } else {
            for (;;) {
                Blank();
                TMember m;
                m.Key = String();
                Blank();
                Expect(':', "':'");
                Blank();
                Value(m);
                members.push_back(std::move(m));
                Blank();
                if (Peek() == ',') {
                    ++FAt;
                    continue;
                }
                Expect('}', "',' or '}'");
                break;
            }
        }
        Blank();
        if (FAt != FText.size())
            Fail("text after the object");
        return members;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error("not a JSON object of options: " + what + " at character " + std::to_string(FAt + 1));
    }
    char Peek() const { return FAt < FText.size() ? FText[FAt] : '\0'; }
    void Blank()
    {
        while (FAt < FText.size() && (FText[FAt] == ' ' || FText[FAt] == '\t' || FText[FAt] == '\r' || FText[FAt] == '\n'))
            ++FAt;
    }
    void Expect(char c, const char* what)
    {
        if (Peek() != c)
            Fail(std::string("expected ") + what);
        ++FAt;
    }
    bool Word(const char* word)
    {
        const std::size_t n = std::char_traits<char>::length(word);
        if (FText.compare(FAt, n, word) != 0)
            return false;
        FAt += n;
        return true;
    }
    void Value(TMember& m)
    {
        const char c = Peek();
        if (c == '"') {
            m.Kind = TMember::TKind::String;
            m.Value = String();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            m.Kind = TMember::TKind::Number;
            const std::size_t start = FAt;
            while (FAt < FText.size() && std::string_view("+-.eE0123456789").find(FText[FAt]) != std::string_view::npos)
                ++FAt;
            m.Value = FText.substr(start, FAt - start);
        } else if (Word("true")) {
            m.Kind = TMember::TKind::True;
        } else if (Word("false")) {
            m.Kind = TMember::TKind::False;
        } else if (Word("null")) {
            m.Kind = TMember::TKind::Null;
        } else {
            Fail("a string, a number, true, false or null (objects and arrays are not options)");
        }
    }
    static void AppendUtf8(std::string& out, unsigned c)
    {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    unsigned Hex4()
    {
        if (FText.size() - FAt < 4)
            Fail("a \\u escape of four hexadecimal digits");
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = FText[FAt++];
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                v |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v |= static_cast<unsigned>(h - 'A' + 10);
            else
                Fail("a \\u escape of four hexadecimal digits");
        }
        return v;
    }
    std::string String()
    {
        Expect('"', "a string");
        std::string out;
        for (;;) {
            if (FAt >= FText.size())
                Fail("the end of a string");
            const char c = FText[FAt++];
            if (c == '"')
                return out;
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = Peek();
            ++FAt;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned c1 = Hex4();
                if (c1 >= 0xD800 && c1 <= 0xDBFF) {
                    if (!Word("\\u"))
                        Fail("the second half of a surrogate pair");
                    const unsigned c2 = Hex4();
                    if (c2 < 0xDC00 || c2 > 0xDFFF)
                        Fail("the second half of a surrogate pair");
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                } else if (c1 >= 0xDC00 && c1 <= 0xDFFF) {
                    Fail("half a surrogate pair");
                }
                AppendUtf8(out, c1);
                break;
            }
            default: Fail("an escape JSON has not");
            }
        }
    }

    const std::string& FText;
    std::size_t FAt = 0;
};

// Pictures from the drawing threads to the writing ones. A writer that finds the queue
// empty sleeps until pictures have gathered, and a drawer sleeps only on a full queue,
// until a place frees up. Waking a thread costs about as much as writing a picture into
// memory: a writer woken for each picture, through condition variables whose signal waits
// for the last woken thread to run, kept the drawers waiting for the queue instead of
// drawing. So a sleeper is woken by a semaphore, which a waker never waits on, and only
// when there is work for it: one more writer for each few pictures waiting beyond what the
// writers awake have in hand. Where files are quick to write (memory) one or two writers
// keep up, and fewer writers queue for the folder's lock in the kernel; where they are slow
// (a disk's syncs) the queue grows and more writers wake, so that many files are in flight.
class TPictureQueue {
public:
    // writers: the threads that call Pop, all awake at first.
    TPictureQueue(std::size_t capacity, std::size_t wakeAt, std::size_t writers)
        : FCapacity(capacity), FWakeAt(wakeAt), FWriters(writers)
    {
    }

    void Push(TBatchPicture picture)
    {
        std::unique_lock<std::mutex> lock(FMutex);
        while (FPictures.size() >= FCapacity) {
            ++FWaitingDrawers;
            lock.unlock();
            FDrawerWake.acquire();
            lock.lock();
        }
        FPictures.push_back(std::move(picture));
        // A woken sleeper is no longer counted as waiting: one release for each.
        const std::size_t awake = FWriters - FWaitingWriters;
        const bool wake = FWaitingWriters > 0 && (FPictures.size() >= FWakeAt * (awake + 1) || FPictures.size() >= FCapacity);
        if (wake)
            --FWaitingWriters;
        lock.unlock();
        if (wake)
            FWriterWake.release();
    }

    // The next picture; nothing once the queue is closed and empty. Pictures fewer than the
    // mark wait for more, or for the queue to close.
    std::optional<TBatchPicture> Pop()
    {
        std::unique_lock<std::mutex> lock(FMutex);
        while (FPictures.empty() && !FClosed) {
            ++FWaitingWriters;
            lock.unlock();
            FWriterWake.acquire();
            lock.lock();
        }
        if (FPictures.empty())
            return std::nullopt;
        std::optional<TBatchPicture> picture(std::move(FPictures.front()));
        FPictures.pop_front();
        const bool wake = FWaitingDrawers > 0;
        if (wake)
            --FWaitingDrawers;
        lock.unlock();
        if (wake)
            FDrawerWake.release();
        return picture;
    }

    // No more pictures: every writer ends once the queue is empty.
    void Close()
    {
        std::unique_lock<std::mutex> lock(FMutex);
        FClosed = true;
        const std::size_t sleeping = std::exchange(FWaitingWriters, 0);
        lock.unlock();
        FWriterWake.release(static_cast<std::ptrdiff_t>(sleeping));
    }

private:
    const std::size_t FCapacity, FWakeAt, FWriters;
    std::mutex FMutex;
    std::counting_semaphore<> FWriterWake{0}, FDrawerWake{0};
    std::deque<TBatchPicture> FPictures;
    std::size_t FWaitingWriters = 0, FWaitingDrawers = 0; // asleep, or about to be
    bool FClosed = false;
};

std::string FormatDuration(double seconds)
{
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

} // namespace

std::optional<TBatchOptions> BatchOptionsOf(const TRenderOptions& options)
{
    if (!options.BatchSource) {
        if (options.BatchNulSeparated || options.BatchJsonLines || !options.OutputPattern.empty() || options.Jobs != 0 ||
            options.Quiet)
            throw TUsageError("-0, --jsonl, --output-pattern, --jobs and --quiet belong to --batch FILE");
        return std::nullopt;
    }
    TBatchOptions batch;
    batch.Source = *options.BatchSource;
    batch.NulSeparated = options.BatchNulSeparated;
    batch.JsonLines = options.BatchJsonLines || EndsWith(batch.Source, ".jsonl");
    batch.OutputPattern = options.OutputPattern;
    batch.Jobs = options.Jobs;
    batch.Quiet = options.Quiet;
    if (!batch.OutputPattern.empty())
        CheckBatchOutputPattern(batch.OutputPattern);
    return batch;
}

void CheckBatchOutputPattern(const std::string& pattern) { (void)FindConversion(pattern); }

std::string BatchOutputName(const std::string& pattern, std::size_t line)
{
    const TConversion c = FindConversion(pattern);
    std::string number = std::to_string(line);
    if (static_cast<int>(number.size()) < c.Width)
        number.insert(0, static_cast<std::size_t>(c.Width) - number.size(), c.Zero ? '0' : ' ');
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (i == c.Begin) {
            out += number;
            i = c.End - 1;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::vector<TBatchLine> FindBatchLines(std::string_view text, const TBatchOptions& options)
{
    std::vector<TBatchLine> lines;
    const char separator = options.NulSeparated ? '\0' : '\n';
    std::size_t line = 0, at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(separator, at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view formula = text.substr(at, end - at);
        const std::size_t start = at;
        at = end + 1;
        ++line;
        if (!options.NulSeparated && !formula.empty() && formula.back() == '\r')
            formula.remove_suffix(1);
        if (formula.find_first_not_of(" \t\r\n") == std::string_view::npos)
            continue;
        lines.push_back({line, start, formula.size()});
    }
    return lines;
}

TBatchItem ReadBatchItem(std::string_view text, const TBatchLine& where, const TBatchOptions& options,
                         const std::vector<std::string>& common)
{
    const std::string formula(text.substr(where.Offset, where.Size));
    const std::size_t line = where.Line;
    TBatchItem item;
    item.Line = line;
    item.Args = common;
    std::string markup = formula, output;
    bool hasMarkup = !options.JsonLines;
    if (options.JsonLines) {
        try {
            for (const auto& m : TJsonLine(formula).Object()) {
                using TKind = TJsonLine::TMember::TKind;
                if (m.Key == "markup" || m.Key == "output") {
                    if (m.Kind != TKind::String)
                        throw std::runtime_error("\"" + m.Key + "\" must be a string");
                    (m.Key == "markup" ? markup : output) = m.Value;
                    hasMarkup = hasMarkup || m.Key == "markup";
                    continue;
                }
                // Any long option, without its dashes: a value, or true for an option
                // that takes none (false and null leave it out).
                if (m.Key.empty() || m.Key[0] == '-')
                    throw std::runtime_error("\"" + m.Key + "\" is no option name (write it without dashes)");
                for (const char* whole : {"batch", "null", "jsonl", "output-pattern", "jobs", "quiet"})
                    if (m.Key == whole)
                        throw std::runtime_error("\"" + m.Key + "\" is an option of the whole batch, for its command line");
                if (m.Kind == TKind::False || m.Kind == TKind::Null)
                    continue;
                item.Args.push_back("--" + m.Key);
                if (m.Kind != TKind::True)
                    item.Args.push_back(m.Value);
            }
            if (!hasMarkup)
                throw std::runtime_error("the object has no \"markup\"");
        } catch (const std::exception& e) {
            item.Error = e.what();
        }
    }
    if (item.Error.empty()) {
        if (output.empty() && !options.OutputPattern.empty())
            output = BatchOutputName(options.OutputPattern, line);
        if (output.empty())
            item.Error = "no file to write: give --output-pattern, or \"output\" in the line's object";
        else if (output == "-")
            item.Error = "a batch writes files, not standard output";
    }
    if (item.Error.empty()) {
        item.Args.push_back("-o");
        item.Args.push_back(output);
        item.Args.push_back("--");
        item.Args.push_back(markup);
    }
    return item;
}

int RunBatch(const std::vector<TBatchLine>& items, const TBatchOptions& options,
             const std::function<std::optional<TBatchPicture>(const TBatchLine&)>& draw,
             const std::function<bool(const TBatchPicture&)>& write)
{
    unsigned jobs = options.Jobs > 0 ? static_cast<unsigned>(options.Jobs) : std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(1, items.size())));

    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<bool> failed{false}, notWritten{false};

    // Pictures on their way to the disk: a bounded queue, so that memory stays flat however
    // long the batch, and writers enough that the file system may commit many at once.
    constexpr std::size_t kQueued = 64, kWakeAt = 8;
    const unsigned writers = std::max(4u, jobs);
    TPictureQueue queue(kQueued, kWakeAt, writers);
    const auto writeLoop = [&] {
        while (std::optional<TBatchPicture> picture = queue.Pop()) {
            if (!write(*picture))
                notWritten = true;
            ++done;
        }
    };
    const auto drawLoop = [&] {
        for (std::size_t i = next++; i < items.size(); i = next++) {
            std::optional<TBatchPicture> picture;
            try {
                picture = draw(items[i]);
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr, "tessarel-render: line %zu: out of memory\n", items[i].Line);
            }
            if (!picture) {
                failed = true;
                ++done;
                continue;
            }
            queue.Push(std::move(*picture));
        }
    };

    // Progress on a terminal only: done / total, the rate and the time left.
    const bool progress = !options.Quiet && ::isatty(STDERR_FILENO) == 1;
    std::mutex mutex;
    std::condition_variable finished;
    bool allDone = false;
    std::thread reporter;
    if (progress) {
        reporter = std::thread([&] {
            const auto start = std::chrono::steady_clock::now();
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                const bool last = finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return allDone; });
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const std::size_t n = done;
                const double rate = seconds > 0 ? static_cast<double>(n) / seconds : 0;
                const double left = rate > 0 ? static_cast<double>(items.size() - n) / rate : 0;
                std::fprintf(stderr, "\r\033[K%zu / %zu  %.0f a second  %s left", n, items.size(), rate,
                             FormatDuration(left).c_str());
                if (last) {
                    std::fprintf(stderr, "\r\033[K");
                    std::fflush(stderr);
                    return;
                }
                std::fflush(stderr);
            }
        });
    }

    std::vector<std::thread> writing;
    for (unsigned t = 0; t < writers; ++t)
        writing.emplace_back(writeLoop);
    std::vector<std::thread> drawing;
    for (unsigned t = 1; t < jobs; ++t)
        drawing.emplace_back(drawLoop);
    drawLoop();
    for (std::thread& t : drawing)
        t.join();
    queue.Close();
    for (std::thread& t : writing)
        t.join();
    if (progress) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            allDone = true;
        }
        finished.notify_one();
        reporter.join();
    }
    return notWritten ? 2 : failed ? 1 : 0;
}
