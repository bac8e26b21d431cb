// The batch's reader and its threads apart from drawing: formulas read from a descriptor a
// buffer at a time, counted for the progress line, and read for slow drawers no faster
// than they take them.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RenderBatch.h"

namespace {

// A file of the given bytes, open for reading; closed with the fixture.
class TInputFile {
public:
    explicit TInputFile(const std::string& bytes)
    {
        const std::string path = FDir.filePath("input").toStdString();
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(::write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(out);
        FFd = ::open(path.c_str(), O_RDONLY);
    }
    ~TInputFile() { ::close(FFd); }
    int Fd() const { return FFd; }

private:
    QTemporaryDir FDir;
    int FFd = -1;
};

TBatchOptions Separated(bool nul)
{
    TBatchOptions options;
    options.NulSeparated = nul;
    return options;
}

// Every record the reader gives: "line:text", or "line!error" for one it could not keep.
std::vector<std::string> ReadAll(int fd, const TBatchOptions& options, std::size_t maxFormula, std::size_t buffer)
{
    TBatchReader reader(fd, "the input", options, maxFormula, buffer);
    std::vector<std::string> records;
    while (std::optional<TBatchLine> line = reader.Next())
        records.push_back(std::to_string(line->Line) + (line->Error.empty() ? ":" + line->Text : "!" + line->Error));
    return records;
}

TEST(RenderBatchReader, FormulasAndTheirLinesWhereverTheBufferEnds)
{
    struct TCase {
        const char* Name;
        std::string Input;
        bool Nul;
        std::vector<std::string> Records; // with formulas of at most 8 bytes
    };
    using namespace std::string_literals;
    const TCase cases[] = {
        {"lines", "a\nbc\n", false, {"1:a", "2:bc"}},
        {"blank lines numbered, the last without its end", "a\n\n \t\nb", false, {"1:a", "4:b"}},
        {"line ends of two bytes", "a\r\nbc\r\n\r\n", false, {"1:a", "2:bc"}},
        {"nothing", "", false, {}},
        {"only blank lines", "\n\n  \n", false, {}},
        {"NUL-separated, line breaks inside", "a\nb\0c\r\0\0d"s, true, {"1:a\nb", "2:c\r", "4:d"}},
        {"a formula of the longest length", "12345678\nx\n", false, {"1:12345678", "2:x"}},
        {"a longer one read past, the next read on", "ok\n123456789abcdef\nafter\n", false,
         {"1:ok", "2!longer than 8 bytes, the most a caption may be", "3:after"}},
        {"a longer one at the end, without its end", "ok\n123456789", false,
         {"1:ok", "2!longer than 8 bytes, the most a caption may be"}},
        {"blank however long", "a\n            \nb\n", false, {"1:a", "3:b"}},
    };
    for (const TCase& c : cases) {
        // Buffers of one byte and three put every separator at a buffer's edge somewhere.
        for (const std::size_t buffer : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 16}) {
            SCOPED_TRACE(std::string(c.Name) + ", a buffer of " + std::to_string(buffer));
            TInputFile file(c.Input);
            EXPECT_EQ(ReadAll(file.Fd(), Separated(c.Nul), 8, buffer), c.Records);
        }
        // The progress line's count is the number of formulas the reader gives.
        TInputFile file(c.Input);
        EXPECT_EQ(CountBatchFormulas(file.Fd(), 0, Separated(c.Nul)), c.Records.size()) << c.Name;
    }
}

TEST(RenderBatchReader, AFormulaOfAMegabyteAmongShortOnes)
{
    std::string big(1 << 20, 'x');
    big[12345] = 'y';
    TInputFile file("a\n" + big + "\r\nb\n");
    TBatchReader reader(file.Fd(), "the input", Separated(false));
    EXPECT_EQ(reader.Next()->Text, "a");
    const std::optional<TBatchLine> line = reader.Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Line, 2u);
    EXPECT_TRUE(line->Error.empty());
    EXPECT_EQ(line->Text, big);
    EXPECT_EQ(reader.Next()->Text, "b");
    EXPECT_FALSE(reader.Next());
}

TEST(RenderBatchReader, CountsWhatIsLeftOfAFileAndNothingElse)
{
    // Standard input may be a file already read into: the count starts where the reader does.
    TInputFile file("a\nb\n\nc\nd");
    EXPECT_EQ(CountBatchFormulas(file.Fd(), 2, Separated(false)), 3u);
    EXPECT_EQ(::lseek(file.Fd(), 0, SEEK_CUR), 0) << "counting moved the reader's position";
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    EXPECT_FALSE(CountBatchFormulas(pipe[0], 0, Separated(false)));
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST(RenderBatchReader, AnInputThatCannotBeReadSaysWhy)
{
    QTemporaryDir dir;
    const int fd = ::open(dir.path().toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    TBatchReader reader(fd, "book.txt", Separated(false));
    try {
        reader.Next();
        ADD_FAILURE() << "a folder read as formulas";
    } catch (const TBatchReadError& e) {
        EXPECT_STREQ(e.what(), "cannot read book.txt: Is a directory");
    }
    ::close(fd);
}

// A source of numbered formulas that counts how many it has handed out, and drawers that
// take a while and note how far the reading ran ahead of them.
struct TSlowBatch {
    std::size_t Formulas = 0;
    std::size_t FailAt = 0, NotWrittenAt = 0, ReadFailsAt = 0; // 0: never
    std::atomic<std::size_t> Handed{0}, Started{0}, Written{0}, MostAhead{0};

    int Run(unsigned jobs)
    {
        TBatchOptions options;
        options.Jobs = static_cast<int>(jobs);
        options.Quiet = true;
        TBatchSource source;
        source.Next = [this](const std::function<void(bool)>&) -> std::optional<TBatchLine> {
            if (Handed == Formulas)
                return std::nullopt;
            if (Handed + 1 == ReadFailsAt)
                throw TBatchReadError("cannot read the input: Input/output error");
            const std::size_t line = ++Handed;
            return TBatchLine{line, "x", {}};
        };
        return RunBatch(
            source, options,
            [this](const TBatchLine& line) -> std::optional<TBatchPicture> {
                const std::size_t ahead = Handed - ++Started;
                for (std::size_t most = MostAhead; ahead > most && !MostAhead.compare_exchange_weak(most, ahead);)
                    ;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                if (line.Line == FailAt)
                    return std::nullopt;
                return TBatchPicture{line.Line, "out", "bytes"};
            },
            [this](const TBatchPicture& picture) {
                ++Written;
                return picture.Line != NotWrittenAt;
            });
    }
};

TEST(RenderBatchThreads, ReadsAFormulaOnlyWhenADrawerTakesIt)
{
    for (const unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        TSlowBatch batch;
        batch.Formulas = 300;
        EXPECT_EQ(batch.Run(jobs), 0);
        EXPECT_EQ(batch.Started, 300u);
        EXPECT_EQ(batch.Written, 300u);
        // Read and not yet begun: at most one for each other drawer, between its reading
        // and its drawing.
        EXPECT_LE(batch.MostAhead, jobs - 1);
    }
}

TEST(RenderBatchThreads, TheExitStatusSaysTheWorstThatHappened)
{
    struct TCase {
        const char* Name;
        std::size_t FailAt, NotWrittenAt, ReadFailsAt;
        int Status;
        std::size_t Drawn;
    };
    const TCase cases[] = {
        {"every formula drawn and written", 0, 0, 0, 0, 60},
        {"a formula failed", 17, 0, 0, 1, 60},
        {"a file not written", 0, 40, 0, 2, 60},
        {"both", 17, 40, 0, 2, 60},
        // What was read before the input failed is drawn.
        {"the input failed", 17, 0, 31, 2, 30},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSlowBatch batch;
        batch.Formulas = 60;
        batch.FailAt = c.FailAt;
        batch.NotWrittenAt = c.NotWrittenAt;
        batch.ReadFailsAt = c.ReadFailsAt;
        EXPECT_EQ(batch.Run(3), c.Status);
        EXPECT_EQ(batch.Started, c.Drawn);
        EXPECT_EQ(batch.Written, c.Drawn - (c.FailAt != 0 ? 1 : 0));
    }
}

} // namespace
