#pragma once

class QComboBox;

// The sixteen named colours of the pages' colour lists (item data: the
// colour value as the settings keep it).
void FillColours(QComboBox *combo);
