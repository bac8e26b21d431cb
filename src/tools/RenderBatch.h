#pragma once
// tessarel-render --batch: many formulas in one run, one picture each, on several threads.

#include <cstddef>
#include <functional>
#include <optional>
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

// Where a formula of the input text lies: its line's number and its bytes (without the
// line's end). Kept for every formula of a batch, so that memory grows by no more than
// this and the text itself however long the batch; each formula's command line is made
// when it is drawn.
struct TBatchLine {
    std::size_t Line = 0; // from 1
    std::size_t Offset = 0, Size = 0;
};

// The formulas of the input text. Blank lines are numbered but hold no formula.
std::vector<TBatchLine> FindBatchLines(std::string_view text, const TBatchOptions& options);

// One formula of the batch, as a command line of its own.
struct TBatchItem {
    std::size_t Line = 0;          // from 1
    // The command line's options, the line's own (JSON Lines), then -o FILE -- MARKUP.
    std::vector<std::string> Args;
    std::string Error;             // the line cannot be read: nothing is drawn
};

// The formula at the line of the text, with the command line that draws it (the batch's
// own command line first, which holds no MARKUP).
TBatchItem ReadBatchItem(std::string_view text, const TBatchLine& line, const TBatchOptions& options,
                         const std::vector<std::string>& common);

// What drawing one formula gave: a picture for its file, or nothing (its error reported).
struct TBatchPicture {
    std::size_t Line = 0;
    std::string Path;
    std::string Bytes;
};

// Draws every formula on the options' threads with draw (which reports its own errors) and
// hands each picture to write, on threads of its own, so that waiting for the disk does not
// hold the drawing up; write reports its own errors and says whether the file was written.
// Progress is shown on a terminal. The exit status: 2 when a file could not be written, 1
// when a formula failed, 0 otherwise.
int RunBatch(const std::vector<TBatchLine>& items, const TBatchOptions& options,
             const std::function<std::optional<TBatchPicture>(const TBatchLine&)>& draw,
             const std::function<bool(const TBatchPicture&)>& write);
