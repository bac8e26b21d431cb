#pragma once
// Message boxes. Each is modal: it returns when the user has closed it. The title is the
// application's title.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarel/rtl/SysUtils.h"

namespace tessarel {

enum class TMsgDlgType : std::uint8_t { mtInformation, mtWarning, mtError, mtConfirmation };

struct TMessageBoxRequest {
    TMsgDlgType Type = TMsgDlgType::mtInformation;
    AnsiString Title;
    AnsiString Text;
    // The text as shown, in UTF-8: it keeps what the code page cannot hold.
    std::string Utf8Text;
    std::vector<AnsiString> Buttons;
    std::size_t DefaultButton = 0;
};

// Tests answer message boxes instead of the user: the hook gets every box and returns
// the index of the button chosen. An empty hook puts real boxes back.
using TMessageBoxHook = std::function<std::size_t(const TMessageBoxRequest&)>;
void SetMessageBoxHook(TMessageBoxHook hook);

// The text and an OK button.
void ShowMessage(std::string_view text);
// The same with a text in UTF-8, for one that names a character the code page lacks.
void ShowUnicodeMessage(std::string_view utf8);

// The text and the given buttons, the default one focused; Escape and the close box
// choose the default. Returns the index of the button chosen.
std::size_t MessageBoxChoice(TMsgDlgType type, std::string_view text, const std::vector<AnsiString>& buttons,
                             std::size_t defaultButton);

} // namespace tessarel
