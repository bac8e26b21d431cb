/*
 * Sets up the about box's widgets first, then calls Loaded.
 */
#include "ufAbout.h"

using namespace tessarel;

TfAbout* fAbout = nullptr;

TfAbout::TfAbout()
{
    setupUi(this);
    Loaded();
}

TfAbout::~TfAbout() = default;
