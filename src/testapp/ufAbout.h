#pragma once
// The about box: what the program is, whose it is, and when.

#include "tessarel/forms/Forms.h"
#include "ui_ufAbout.h"

class TfAbout : public tessarel::TForm, public Ui::TfAbout {
    Q_OBJECT
public:
    TfAbout();
    ~TfAbout() override;
};

extern TfAbout* fAbout;
