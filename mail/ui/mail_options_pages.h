#pragma once

#include "services/sections/options_pages.h"

// The mail section's pages of the settings dialog: "Podpisy", and the spam
// filter's lists, blocked countries, languages and headers and its log (built
// together, with the training data on the "Anty-Spam" page).
TZvOptionsPagesEntry SignatureOptionsPages();
TZvOptionsPagesEntry SpamOptionsPages();
