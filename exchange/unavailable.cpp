/*
 * Keeps the refusal wording, in Polish, in one place for its callers.
 */
#include "exchange/unavailable.h"

QString UnavailableOnThisSystemText() { return QStringLiteral("Funkcja niedostępna w tym systemie."); }
