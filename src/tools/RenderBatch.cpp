#include "RenderBatch.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

    // The pictures waiting are not to wait for more (the input has none ready): a writer
    // wakes for them unless one is awake, which takes every picture there is.
    void Flush()
    {
        std::unique_lock<std::mutex> lock(FMutex);
        const bool wake = !FPictures.empty() && FWaitingWriters == FWriters;
        if (wake)
            --FWaitingWriters;
        lock.unlock();
        if (wake)
            FWriterWake.release();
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

bool Blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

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

TBatchReader::TBatchReader(int fd, std::string what, const TBatchOptions& options, std::size_t maxFormula,
                           std::size_t bufferSize)
    : FFd(fd), FWhat(std::move(what)), FSeparator(options.NulSeparated ? '\0' : '\n'), FLines(!options.NulSeparated),
      FMaxFormula(maxFormula), FBuffer(std::max<std::size_t>(1, bufferSize))
{
}

bool TBatchReader::Fill(const std::function<void(bool)>& waiting)
{
    FAt = FEnd = 0;
    while (!FEof) {
        // Whether the read is to wait: input that is not there yet (a pipe, a terminal).
        pollfd ready{FFd, POLLIN, 0};
        const bool waits = waiting && ::poll(&ready, 1, 0) == 0;
        if (waits)
            waiting(true);
        const ssize_t n = ::read(FFd, FBuffer.data(), FBuffer.size());
        const int error = errno;
        if (waits)
            waiting(false);
        errno = error;
        if (n > 0) {
            FEnd = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0)
            FEof = true;
        else if (errno != EINTR)
            throw TBatchReadError("cannot read " + FWhat + ": " + std::strerror(errno));
    }
    return false;
}

std::optional<TBatchLine> TBatchReader::Next(const std::function<void(bool)>& waiting)
{
    for (;;) {
        // One record: its bytes up to the separator, or to the end of the input.
        TBatchLine line;
        bool started = false, blank = true, tooLong = false, ended = false;
        std::size_t size = 0;
        while (!ended) {
            if (FAt == FEnd && !Fill(waiting))
                break;
            started = true;
            const char* from = FBuffer.data() + FAt;
            const auto* stop = static_cast<const char*>(std::memchr(from, FSeparator, FEnd - FAt));
            const std::size_t n = stop ? static_cast<std::size_t>(stop - from) : FEnd - FAt;
            FAt += n + (stop ? 1 : 0);
            ended = stop != nullptr;
            const std::string_view piece(from, n);
            blank = blank && Blank(piece);
            size += n;
            if (size > FMaxFormula && !tooLong) {
                tooLong = true;
                std::string().swap(line.Text);
            }
            if (!tooLong)
                line.Text += piece;
        }
        if (!started)
            return std::nullopt;
        line.Line = ++FLine;
        if (blank)
            continue;
        if (tooLong) {
            const bool megabytes = FMaxFormula % (std::size_t{1} << 20) == 0;
            line.Error = "longer than " + std::to_string(megabytes ? FMaxFormula >> 20 : FMaxFormula) +
                         (megabytes ? " MB" : " bytes") + ", the most a caption may be";
        } else if (FLines && !line.Text.empty() && line.Text.back() == '\r') {
            line.Text.pop_back();
        }
        return line;
    }
}

std::optional<std::size_t> CountBatchFormulas(int fd, std::int64_t offset, const TBatchOptions& options)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || offset < 0)
        return std::nullopt;
    const char separator = options.NulSeparated ? '\0' : '\n';
    std::vector<char> buffer(std::size_t{1} << 16);
    std::size_t count = 0;
    bool blank = true;
    auto at = static_cast<off_t>(offset);
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        at += n;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[static_cast<std::size_t>(i)];
            if (c == separator) {
                count += !blank;
                blank = true;
            } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                blank = false;
            }
        }
    }
    return count + !blank;
}

TBatchItem ReadBatchItem(const TBatchLine& where, const TBatchOptions& options, const std::vector<std::string>& common)
{
    const std::string& formula = where.Text;
    const std::size_t line = where.Line;
    TBatchItem item;
    item.Line = line;
    if (!where.Error.empty()) {
        item.Error = where.Error;
        return item;
    }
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

int RunBatch(const TBatchSource& source, const TBatchOptions& options,
             const std::function<std::optional<TBatchPicture>(const TBatchLine&)>& draw,
             const std::function<bool(const TBatchPicture&)>& write)
{
    const unsigned jobs = options.Jobs > 0 ? static_cast<unsigned>(options.Jobs) : std::max(1u, std::thread::hardware_concurrency());

    // What the batch keeps of its formulas is counts: none is remembered once done.
    std::atomic<std::size_t> done{0};
    std::atomic<bool> failed{false}, notWritten{false}, notRead{false};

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

    // Each drawer reads the formula it draws next, under the reading lock: nothing is read
    // ahead of the drawers but the reader's buffer, and no thread is woken to hand formulas
    // over (a reader thread of its own, with a queue of formulas, was woken too late under
    // load and left the drawers waiting). While the input keeps the reader waiting (a slow
    // pipe), the pictures drawn are sent on their way at once rather than gather, so that
    // a formula is written without waiting for the next. A drawer starts with each of the
    // first formulas: a batch of fewer formulas than threads starts no more drawers than it
    // has formulas.
    std::mutex reading;
    bool inputEnded = false;
    std::atomic<bool> inputWaits{false};
    std::vector<std::thread> drawing;
    const auto waiting = [&](bool waits) {
        inputWaits = waits;
        if (waits)
            queue.Flush();
    };
    std::function<void()> drawLoop;
    const auto nextFormula = [&]() -> std::optional<TBatchLine> {
        std::lock_guard<std::mutex> lock(reading);
        if (inputEnded)
            return std::nullopt;
        try {
            if (std::optional<TBatchLine> line = source.Next(waiting)) {
                if (drawing.size() + 1 < jobs)
                    drawing.emplace_back(drawLoop);
                return line;
            }
        } catch (const TBatchReadError& e) {
            std::fprintf(stderr, "tessarel-render: --batch: %s\n", e.what());
            notRead = true;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "tessarel-render: --batch: out of memory reading a formula\n");
            notRead = true;
        }
        inputEnded = true;
        return std::nullopt;
    };
    drawLoop = [&] {
        while (std::optional<TBatchLine> line = nextFormula()) {
            std::optional<TBatchPicture> picture;
            try {
                picture = draw(*line);
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr, "tessarel-render: line %zu: out of memory\n", line->Line);
            }
            if (!picture) {
                failed = true;
                ++done;
                continue;
            }
            queue.Push(std::move(*picture));
            // After the push: a reader that starts to wait after this sees the picture
            // when it sends the queue on its way.
            if (inputWaits)
                queue.Flush();
        }
    };

    // Progress on a terminal only: done / total, the rate and the time left; done and the
    // rate alone where the total cannot be told (a pipe), or until it is.
    const bool progress = !options.Quiet && ::isatty(STDERR_FILENO) == 1;
    std::mutex mutex;
    std::condition_variable finished;
    bool allDone = false;
    std::thread reporter;
    if (progress) {
        reporter = std::thread([&] {
            const auto start = std::chrono::steady_clock::now();
            const std::optional<std::size_t> total = source.Count ? source.Count() : std::nullopt;
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                const bool last = finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return allDone; });
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const std::size_t n = done;
                const double rate = seconds > 0 ? static_cast<double>(n) / seconds : 0;
                if (total) {
                    const std::size_t all = std::max(*total, n);
                    const double left = rate > 0 ? static_cast<double>(all - n) / rate : 0;
                    std::fprintf(stderr, "\r\033[K%zu / %zu  %.0f a second  %s left", n, all, rate, FormatDuration(left).c_str());
                } else {
                    std::fprintf(stderr, "\r\033[K%zu done  %.0f a second", n, rate);
                }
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
    // This thread draws too. Once it has found the end of the input no drawer is started.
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
    return notWritten || notRead ? 2 : failed ? 1 : 0;
}
