#include "RenderHooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

// The configuration's thread and its hand-off. The thread loads the configuration, says so
// (the first font may then go on), and goes on to read which of its rules name the pixel
// size, which only a second size of a face needs. Plain pthread objects: nothing to take
// apart at exit, when the thread may still be reading.
pthread_mutex_t gFontsMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gFontsLoadedChanged = PTHREAD_COND_INITIALIZER;
pthread_t gFonts;
bool gFontsRunning = false; // started and not joined
bool gFontsLoaded = true;   // no thread is loading the configuration

void PrepareSubstitutions(FcConfig* config);
void PrepareSubstitutionsLater(bool later);

void* LoadFonts(void*)
{
    FcInit();
    // Taken before the first font may go on: the program may then make another
    // configuration the current one for a while (RenderPlatform.cpp).
    FcConfig* config = FcConfigReference(FcConfigGetCurrent());
    pthread_mutex_lock(&gFontsMutex);
    gFontsLoaded = true;
    pthread_cond_broadcast(&gFontsLoadedChanged);
    pthread_mutex_unlock(&gFontsMutex);
    PrepareSubstitutions(config);
    if (config)
        FcConfigDestroy(config);
    return nullptr;
}

// Where the thread that loads the configuration may run: every processor the program may
// use but the one the main thread is on now. A new thread starts on its parent's processor,
// and the scheduler often leaves it there for all of its few milliseconds, so the two take
// turns instead of overlapping: the module's load then takes as long as both together.
// False where there is no other processor to give it (the thread then runs where Qt would
// have it).
bool AwayFromMainThread(pthread_attr_t& attributes)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    const int here = sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2)
        return false;
    CPU_CLR(here, &allowed);
    return pthread_attr_setaffinity_np(&attributes, sizeof allowed, &allowed) == 0;
}

// ---- A face's substitution at another size ----------------------------------------------
//
// For every font engine, Qt has fontconfig substitute a request that holds the face's
// family, file, face index and pixel size and nothing else (FcConfigSubstitute with the
// rules whose target is the request), and then matches it (FcFontMatch, where the rules
// whose target is the font run: those of Debian that unhint small DejaVu sizes are such).
// The substitution tries every rule of the configuration, a third of an engine's set-up.
// Where no rule for requests names the pixel size (in a test, an edit or an expression),
// none can see it: two requests for one face that differ in their size alone are edited
// alike, and the substitution of the face at one size, its pixel size replaced, is the
// substitution at the other. Which rules name the size is read from the configuration's
// own files, once; a configuration without files, or with one that cannot be read, is
// substituted by fontconfig every time.

using TSubstitute = FcBool (*)(FcConfig*, FcPattern*, FcMatchKind);

// The value of a target attribute in a tag ("" when it has none).
std::string_view TargetOf(std::string_view tag)
{
    for (std::size_t at = tag.find("target"); at != std::string_view::npos; at = tag.find("target", at + 6)) {
        std::size_t i = at + 6;
        while (i < tag.size() && std::strchr(" \t\r\n", tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] != '=')
            continue;
        ++i;
        while (i < tag.size() && std::strchr(" \t\r\n", tag[i]))
            ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\''))
            continue;
        const std::size_t end = tag.find(tag[i], i + 1);
        if (end == std::string_view::npos)
            return "?";
        return tag.substr(i + 1, end - i - 1);
    }
    return "";
}

bool HasPixelSize(std::string_view text)
{
    static constexpr std::string_view kName = "pixelsize";
    for (std::size_t i = 0; i + kName.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < kName.size() && (text[i + k] | 0x20) == kName[k])
            ++k;
        if (k == kName.size())
            return true;
    }
    return false;
}

} // namespace

namespace tessarel::render {

// Whether a configuration file's rules for requests may name the pixel size: the word
// anywhere but in comments and in rules whose target is the font or the scan of a file
// (any spelling of it, and whatever cannot be read as a rule, counts).
bool RulesNamePixelSize(std::string text)
{
    if (!HasPixelSize(text))
        return false;
    for (std::size_t at; (at = text.find("<!--")) != std::string::npos;) {
        const std::size_t end = text.find("-->", at + 4);
        text.erase(at, end == std::string::npos ? std::string::npos : end + 3 - at);
    }
    for (std::size_t at = 0; (at = text.find("<match", at)) != std::string::npos;) {
        const std::size_t tagEnd = text.find('>', at);
        if (tagEnd == std::string::npos)
            return true;
        const std::string_view target = TargetOf(std::string_view(text).substr(at, tagEnd - at));
        if (target != "font" && target != "scan") {
            at = tagEnd;
            continue;
        }
        const std::size_t end = text.find("</match>", tagEnd);
        if (end == std::string::npos)
            return true;
        text.erase(at, end + 8 - at);
    }
    return HasPixelSize(text);
}

} // namespace tessarel::render

namespace {

// A file's whole text; false when it cannot be read.
bool ReadWhole(const char* path, std::string& text)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// Whether every rule of the configuration leaves the pixel size of a request unseen; false
// too for a configuration with no files (made by the program: its rules are not known).
bool RequestsIgnorePixelSize(FcConfig* config)
{
    FcStrList* files = FcConfigGetConfigFiles(config);
    if (!files)
        return false;
    bool any = false, ignored = true;
    while (const FcChar8* name = FcStrListNext(files)) {
        const char* path = reinterpret_cast<const char*>(name);
        if (FcFileIsDir(name))
            continue; // its files are listed one by one
        any = true;
        std::string text;
        if (!ReadWhole(path, text) || tessarel::render::RulesNamePixelSize(std::move(text))) {
            ignored = false;
            break;
        }
    }
    FcStrListDone(files);
    return any && ignored;
}

// A request of the kind Qt makes for an engine: one strong value each of family, file, face
// index and pixel size, nothing else.
struct TRequest {
    std::string Family, File;
    int Index = 0;
    double PixelSize = 0;
    bool operator<(const TRequest& o) const { return std::tie(Family, File, Index) < std::tie(o.Family, o.File, o.Index); }
};

bool RequestOf(const FcPattern* p, TRequest& request)
{
    if (FcPatternObjectCount(p) != 4)
        return false;
    FcPatternIter it;
    FcPatternIterStart(p, &it);
    if (!FcPatternIterIsValid(p, &it))
        return false;
    int seen = 0;
    do {
        FcValue v;
        FcValueBinding binding;
        if (FcPatternIterValueCount(p, &it) != 1 || FcPatternIterGetValue(p, &it, 0, &v, &binding) != FcResultMatch ||
            binding != FcValueBindingStrong)
            return false;
        const std::string_view object = FcPatternIterGetObject(p, &it);
        if (object == FC_FAMILY && v.type == FcTypeString)
            request.Family = reinterpret_cast<const char*>(v.u.s), seen |= 1;
        else if (object == FC_FILE && v.type == FcTypeString)
            request.File = reinterpret_cast<const char*>(v.u.s), seen |= 2;
        else if (object == FC_INDEX && v.type == FcTypeInteger)
            request.Index = v.u.i, seen |= 4;
        else if (object == FC_PIXEL_SIZE && v.type == FcTypeDouble)
            request.PixelSize = v.u.d, seen |= 8;
        else
            return false;
    } while (FcPatternIterNext(p, &it));
    return seen == 15;
}

// A request's substitution, kept to be given again at other sizes. Its values are read out
// when it is first given again (most faces are asked for at one size only): every value
// strong or weak, the only bindings the public interface can add, and the pixel size one
// value, as asked. The strings of the values are those of the pattern kept.
struct TDone {
    FcPattern* Pattern = nullptr;
    double PixelSize = 0;
    bool Read = false, Reusable = false;
    struct TValue {
        const char* Object;
        FcValue Value;
        bool Weak;
    };
    std::vector<TValue> Values;

    bool ReadValues()
    {
        if (Read)
            return Reusable;
        Read = true;
        FcPatternIter it;
        FcPatternIterStart(Pattern, &it);
        if (!FcPatternIterIsValid(Pattern, &it))
            return false;
        do {
            const char* object = FcPatternIterGetObject(Pattern, &it);
            const bool size = std::strcmp(object, FC_PIXEL_SIZE) == 0;
            const int count = FcPatternIterValueCount(Pattern, &it);
            for (int i = 0; i < count; ++i) {
                FcValue v;
                FcValueBinding binding;
                if (FcPatternIterGetValue(Pattern, &it, i, &v, &binding) != FcResultMatch ||
                    (binding != FcValueBindingStrong && binding != FcValueBindingWeak))
                    return false;
                if (size && (count != 1 || v.type != FcTypeDouble || v.u.d != PixelSize))
                    return false;
                Values.push_back({object, v, binding == FcValueBindingWeak});
            }
        } while (FcPatternIterNext(Pattern, &it));
        Reusable = true;
        return true;
    }

    // Makes the request p (the same face at another size) what its substitution is: its
    // four elements replaced by the values kept, each list in its order (put in from its
    // end, each value in front), the pixel size p's own.
    FcBool Refill(FcPattern* p, double size) const
    {
        for (const char* object : {FC_FAMILY, FC_FILE, FC_INDEX, FC_PIXEL_SIZE})
            FcPatternDel(p, object);
        for (auto v = Values.rbegin(); v != Values.rend(); ++v) {
            FcValue value = v->Value;
            if (std::strcmp(v->Object, FC_PIXEL_SIZE) == 0)
                value.u.d = size;
            if (!(v->Weak ? FcPatternAddWeak(p, v->Object, value, FcFalse) : FcPatternAdd(p, v->Object, value, FcFalse)))
                return FcFalse;
        }
        return FcTrue;
    }
};

class TSubstitutions {
public:
    FcBool Substitute(FcPattern* p, TSubstitute fontconfigs)
    {
        TRequest request;
        if (!RequestOf(p, request))
            return fontconfigs(nullptr, p, FcMatchPattern);
        FcConfig* config = FcConfigGetCurrent();
        {
            std::lock_guard<std::mutex> lock(FMutex);
            // While the configuration's thread still reads the rules, fontconfig
            // substitutes: the same pattern, without waiting for the thread.
            if (config != FConfig && FPreparing)
                return fontconfigs(nullptr, p, FcMatchPattern);
            if (!Adopt(config) || !FReuse)
                return fontconfigs(nullptr, p, FcMatchPattern);
            const auto it = FDone.find(request);
            if (it != FDone.end() && it->second.ReadValues()) {
                ++FReused;
                return it->second.Refill(p, request.PixelSize);
            }
            if (it != FDone.end())
                return fontconfigs(nullptr, p, FcMatchPattern);
        }
        const FcBool done = fontconfigs(nullptr, p, FcMatchPattern);
        if (done) {
            std::lock_guard<std::mutex> lock(FMutex);
            if (config == FConfig && !FDone.count(request))
                if (FcPattern* kept = FcPatternDuplicate(p)) {
                    TDone& d = FDone[request];
                    d.Pattern = kept;
                    d.PixelSize = request.PixelSize;
                }
        }
        return done;
    }

    std::size_t Reused()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FReused;
    }

    // Said before the configuration's thread starts (true): it will read the rules of the
    // configuration it loads (Prepare), and until then no other thread reads them; and
    // taken back (false) when the thread could not be started.
    void PrepareLater(bool later)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FPreparing = later;
    }

    // On the configuration's thread: the configuration it loaded read, outside the lock,
    // so that substitutions meanwhile go on, and then kept unless another was kept
    // meanwhile.
    void Prepare(FcConfig* config)
    {
        const bool hasFiles = HasFiles(config);
        const bool reuse = hasFiles && RequestsIgnorePixelSize(config);
        std::lock_guard<std::mutex> lock(FMutex);
        FPreparing = false;
        if (hasFiles && !FConfig)
            Keep(config, reuse);
    }

private:
    static bool HasFiles(FcConfig* config)
    {
        if (!config)
            return false;
        FcStrList* files = FcConfigGetConfigFiles(config);
        const bool hasFiles = files && FcStrListNext(files);
        if (files)
            FcStrListDone(files);
        return hasFiles;
    }

    // Makes the configuration the one whose substitutions are kept, read once; false for
    // one without files (the program's own partial configurations), which is passed by.
    bool Adopt(FcConfig* config)
    {
        if (!config)
            return false;
        if (config == FConfig)
            return true;
        if (!HasFiles(config))
            return false;
        Keep(config, RequestsIgnorePixelSize(config));
        return true;
    }

    // The configuration is referenced while it is kept, so that no other takes its address.
    void Keep(FcConfig* config, bool reuse)
    {
        for (auto& [request, done] : FDone)
            FcPatternDestroy(done.Pattern);
        FDone.clear();
        if (FConfig)
            FcConfigDestroy(FConfig);
        FConfig = FcConfigReference(config);
        FReuse = reuse;
    }

    std::mutex FMutex;
    FcConfig* FConfig = nullptr;
    bool FReuse = false;
    bool FPreparing = false;
    std::map<TRequest, TDone> FDone;
    std::size_t FReused = 0;
};

TSubstitutions& Substitutions()
{
    static TSubstitutions* substitutions = new TSubstitutions; // lives to the end of the process
    return *substitutions;
}

void PrepareSubstitutions(FcConfig* config) { Substitutions().Prepare(config); }
void PrepareSubstitutionsLater(bool later) { Substitutions().PrepareLater(later); }

} // namespace

std::size_t tessarel::render::SubstitutionsReused() { return Substitutions().Reused(); }

extern "C" {

TTessarelFontMatcher tessarel_render_font_matcher = nullptr;
int tessarel_render_reuse_substitutions = 0;

void tessarel_render_start_fonts(void)
{
    pthread_mutex_lock(&gFontsMutex);
    if (gFontsRunning) {
        pthread_mutex_unlock(&gFontsMutex);
        return;
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        pthread_mutex_unlock(&gFontsMutex);
        return; // the first font loads the configuration itself
    }
    PrepareSubstitutionsLater(true);
    gFontsLoaded = false;
    const bool placed = AwayFromMainThread(attributes);
    gFontsRunning = pthread_create(&gFonts, &attributes, LoadFonts, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    // A processor set the system refuses for a new thread: one without it.
    if (!gFontsRunning && placed)
        gFontsRunning = pthread_create(&gFonts, nullptr, LoadFonts, nullptr) == 0;
    if (!gFontsRunning) {
        // The first font loads the configuration, the first substitution reads its rules.
        gFontsLoaded = true;
        PrepareSubstitutionsLater(false);
    }
    pthread_mutex_unlock(&gFontsMutex);
}

void tessarel_render_wait_for_fonts(void)
{
    pthread_mutex_lock(&gFontsMutex);
    while (!gFontsLoaded)
        pthread_cond_wait(&gFontsLoadedChanged, &gFontsMutex);
    pthread_mutex_unlock(&gFontsMutex);
}

void tessarel_render_finish_fonts(void)
{
    // Joined outside the lock, which the thread takes to say it has loaded.
    pthread_mutex_lock(&gFontsMutex);
    const bool running = gFontsRunning;
    const pthread_t thread = gFonts;
    gFontsRunning = false;
    pthread_mutex_unlock(&gFontsMutex);
    if (running)
        pthread_join(thread, nullptr);
}

FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result)
{
    using TMatch = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);
    static const TMatch fontconfigMatch = reinterpret_cast<TMatch>(dlsym(RTLD_NEXT, "FcFontMatch"));
    if (const TTessarelFontMatcher matcher = tessarel_render_font_matcher; matcher && !config)
        if (FcPattern* match = matcher(pattern, result))
            return match;
    return fontconfigMatch(config, pattern, result);
}

FcBool FcConfigSubstitute(FcConfig* config, FcPattern* pattern, FcMatchKind kind)
{
    static const TSubstitute fontconfigs = reinterpret_cast<TSubstitute>(dlsym(RTLD_NEXT, "FcConfigSubstitute"));
    if (!tessarel_render_reuse_substitutions || config || kind != FcMatchPattern || !pattern)
        return fontconfigs(config, pattern, kind);
    return Substitutions().Substitute(pattern, fontconfigs);
}

} // extern "C"
