// sample_file_bench: opening and saving test.ini as the test program does, for big lists.
//   big_sections: 2 MB, 200,000 sections before [test], then 5,000 samples;
//   many_samples: [test] with 100,000 samples.
// Open is the load at start (every sample read, s0 up to the first gap); save is the save
// at close after one formula was gained (under the lock: read again, keep, append, write
// beside, fsync, rename). The goal is under 0.2 s for each. After the timings, the peak
// memory of an open (into the combo box's model, as the program holds the list) and a
// save of a 124 MB list, in a child process, as a multiple of the file's size (goal:
// under 3).

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "SampleList.h"
#include "SampleModel.h"

namespace {

namespace fs = std::filesystem;

std::string gDir;

std::string Sample(int n)
{
    return "x<sup>" + std::to_string(n % 10) + "</sup> + \\frac{{a" + std::to_string(n) + "}{b}} = " +
           std::to_string(n * 7);
}

std::string BigSections()
{
    std::string file;
    for (int n = 0; n < 200000; ++n)
        file += "[" + std::to_string(n) + "]\r\n";
    file += "[test]\r\n";
    for (int n = 0; n < 5000; ++n)
        file += "s" + std::to_string(n) + "=" + Sample(n) + "\r\n";
    return file;
}

std::string ManySamples(int count)
{
    std::string file = "[test]\r\n";
    for (int n = 0; n < count; ++n)
        file += "s" + std::to_string(n) + "=" + Sample(n) + "\r\n";
    return file;
}

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

const std::string& Content(int which)
{
    static const std::string big = BigSections();
    static const std::string many = ManySamples(100000);
    return which == 0 ? big : many;
}

TSamplePlace Place(int which)
{
    return {QString::fromStdString(gDir + (which == 0 ? "/big/test.ini" : "/many/test.ini")), QString()};
}

void Prepare(int which)
{
    fs::create_directories(fs::path(Place(which).File.toStdString()).parent_path());
    Write(Place(which).File.toStdString(), Content(which));
}

void BM_Open(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    Prepare(which);
    std::size_t samples = 0;
    for (auto _ : state) {
        const TSampleList list = LoadSampleList(Place(which));
        samples = list.Samples.Count();
        benchmark::DoNotOptimize(list.Samples.Count());
    }
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["file_MB"] = static_cast<double>(Content(which).size()) / 1e6;
}

void BM_Save(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    Prepare(which);
    const TSampleCounts loaded(LoadSampleList(Place(which)).Samples);
    for (auto _ : state) {
        state.PauseTiming();
        Write(Place(which).File.toStdString(), Content(which));
        state.ResumeTiming();
        const auto counts = SaveSampleList(Place(which), loaded, {"E = mc<sup>2</sup>"});
        benchmark::DoNotOptimize(counts.Count("x"));
    }
    state.counters["file_MB"] = static_cast<double>(Content(which).size()) / 1e6;
}

BENCHMARK(BM_Open)->ArgName("many_samples")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Save)->ArgName("many_samples")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

long StatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

// Peak resident memory of an open and a save of a list of about 100 MB, in a child so that
// the timings' memory does not count; the kernel's peak is reset just before.
void PeakMemory()
{
    const std::string path = gDir + "/huge/test.ini";
    fs::create_directories(gDir + "/huge");
    std::uintmax_t size = 0;
    {
        const std::string file = ManySamples(2200000);
        Write(path, file);
        size = file.size();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const TSamplePlace place{QString::fromStdString(path), QString()};
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKb("VmRSS:");
        TSampleList list = LoadSampleList(place);
        TSampleCounts counts(list.Samples);
        TSampleModel model;
        model.SetSamples(std::move(list.Samples));
        const long afterOpen = StatusKb("VmHWM:");
        counts = SaveSampleList(place, counts, {"gained"});
        const long afterSave = StatusKb("VmHWM:");
        std::printf("peak memory, %.1f MB list of %d samples: open %.2f x the file, open and save %.2f x the file\n",
                    static_cast<double>(size) / 1e6, model.rowCount(),
                    (afterOpen - before) * 1024.0 / static_cast<double>(size),
                    (afterSave - before) * 1024.0 / static_cast<double>(size));
        std::fflush(stdout);
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    fs::remove_all(gDir + "/huge");
}

} // namespace

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/tessarel-sample-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    gDir = pattern;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PeakMemory();
    fs::remove_all(gDir);
    return 0;
}
