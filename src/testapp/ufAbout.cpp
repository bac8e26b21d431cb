#include "ufAbout.h"

TfAbout* fAbout = nullptr;

TfAbout::TfAbout()
{
    setupUi(this);
    Loaded();
}

TfAbout::~TfAbout() = default;
