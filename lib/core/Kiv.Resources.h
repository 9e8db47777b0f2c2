// Translatable user texts. The English source text is the key; the localization installs the
// translator once a catalogue is chosen.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

using TResourceTranslator = std::string (*)(std::string_view pSource);

// The text in the current user-interface language (the source text while no catalogue is active).
std::string LoadResString(std::string_view pSource);
void SetResourceTranslator(TResourceTranslator pTranslator) noexcept;

// The application title used by messages and the debug log; set at start-up.
std::string GetApplicationTitle();
void SetApplicationTitle(std::string pTitle);

} // namespace kiv
