#pragma once
// The decision the layer's start takes on whether ICU's data is at hand
// (and the locales and collators can therefore be made). This ICU carries its
// data inside its library, so the decision is whether a collator opens; the
// data file search of the start is only reported.
//
// The probe can be replaced (tests exercise a start without data, and a
// start whose probe fails, with it). Set it before Init, from one thread;
// not synchronised.

using I18NDataProbe = bool (*)();

// True when ICU can make an en_US collator.
bool I18NBuiltInDataProbe();
// Replaces the probe the start consults; null restores I18NBuiltInDataProbe.
void SetI18NDataProbe(I18NDataProbe probe);
// The probe in effect.
I18NDataProbe GetI18NDataProbe();
