#pragma once
// tessarel-render --batch: many formulas in one run, one picture each, on several threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "RenderOptions.h"

struct TBatchOptions {
    std::string Source;        // a file, or "-" for standard input
    bool NulSeparated = false; // -0: formulas end at NUL bytes, not at line breaks
    bool JsonLines = false;    // --jsonl, or a Source ending in .jsonl
    std::string OutputPattern; // "out/%05d.png": the number of the formula's line
    int Jobs = 0;              // 0: one thread a core
    bool Quiet = false;
};

// The batch a command line asks for; nothing without --batch. TUsageError for a batch
// option without --batch, or an output pattern it cannot take.
std::optional<TBatchOptions> BatchOptionsOf(const TRenderOptions& options);

// The file name of the formula on the given line: the pattern with its one integer
// conversion (%d, %5d, %05d) replaced, "%%" for a per cent sign. TUsageError for a pattern
// that has no such conversion, or another one.
std::string BatchOutputName(const std::string& pattern, std::size_t line);
void CheckBatchOutputPattern(const std::string& pattern);

// One formula of the batch's input as it was read: its line's number (its record's, with
// -0) and its bytes, without the line's end.
struct TBatchLine {
    std::size_t Line = 0; // from 1
    std::string Text;
    std::string Error; // the formula could not be read whole: nothing is drawn
};

// The input cannot be read on (the system's reason in the text).
class TBatchReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the formulas of a descriptor (a file or a pipe) one at a time, as they are asked
// for: it holds the formula being read and one buffer of input, never the whole text, so
// that a batch of any length takes the same memory. A formula may be up to maxFormula bytes
// long; a longer one is read past (not kept) and comes back with its Error. Blank lines are
// numbered but hold no formula. The descriptor stays the caller's.
class TBatchReader {
public:
    TBatchReader(int fd, std::string what, const TBatchOptions& options, std::size_t maxFormula = kMaxCaptionBytes,
                 std::size_t bufferSize = std::size_t{64} << 10);

    // The next formula; nothing at the end of the input. TBatchReadError when the
    // descriptor cannot be read. waiting, when given, is called with true before a read
    // that waits for input not there yet (a pipe), and with false once it has returned.
    std::optional<TBatchLine> Next(const std::function<void(bool)>& waiting = {});

private:
    bool Fill(const std::function<void(bool)>& waiting);

    const int FFd;
    const std::string FWhat;
    const char FSeparator;
    const bool FLines;
    const std::size_t FMaxFormula;
    std::vector<char> FBuffer;
    std::size_t FAt = 0, FEnd = 0;
    std::size_t FLine = 0;
    bool FEof = false;
};

// How many formulas a regular file holds from the given offset on, read with pread (the
// descriptor's own position stays where it is); nothing for another kind of input (a
// pipe, a terminal), or one that cannot be read.
std::optional<std::size_t> CountBatchFormulas(int fd, std::int64_t offset, const TBatchOptions& options);

// One formula of the batch, as a command line of its own.
struct TBatchItem {
    std::size_t Line = 0;          // from 1
    // The command line's options, the line's own (JSON Lines), then -o FILE -- MARKUP.
    std::vector<std::string> Args;
    std::string Error;             // the line cannot be read: nothing is drawn
};

// The formula of a line, with the command line that draws it (the batch's own command
// line first, which holds no MARKUP).
TBatchItem ReadBatchItem(const TBatchLine& line, const TBatchOptions& options, const std::vector<std::string>& common);

// What drawing one formula gave: a picture for its file, or nothing (its error reported).
struct TBatchPicture {
    std::size_t Line = 0;
    std::string Path;
    std::string Bytes;
};

// Where a batch's formulas come from. Next gives the next formula, nothing at the end
// (TBatchReadError when the input cannot be read on); it is called by the drawing thread
// that needs a formula, one thread at a time, and calls its argument with true before it
// waits for input that is not there yet, with false once it is. Count, when given, says how many formulas there are, if that can be told
// cheaply; it is asked on a thread of its own, and only for the progress line.
struct TBatchSource {
    std::function<std::optional<TBatchLine>(const std::function<void(bool)>& waiting)> Next;
    std::function<std::optional<std::size_t>()> Count;
};

// Draws every formula of the source on the options' threads with draw (which reports its
// own errors), each thread reading the formula it draws next, so that nothing of the input
// is read ahead of them but the reader's buffer, and hands each picture to write, on
// threads of its own, so that waiting for the disk does not hold the drawing up; write
// reports its own errors and says whether the file was written. Nothing is kept of a formula once it is written or has failed: memory
// stays the same however long the batch. Progress is shown on a terminal. The exit
// status: 2 when a file could not be written or the input could not be read on, 1 when a
// formula failed, 0 otherwise.
int RunBatch(const TBatchSource& source, const TBatchOptions& options,
             const std::function<std::optional<TBatchPicture>(const TBatchLine&)>& draw,
             const std::function<bool(const TBatchPicture&)>& write);
