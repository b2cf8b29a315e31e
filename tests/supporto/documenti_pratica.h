// Test support: the documents of one case, a deed and two letters that share
// a person, a firm and an IBAN (written in other cases and spacings), the
// second letter adding a person of its own.
#pragma once

namespace velisca::prova {

inline constexpr const char* ATTO =
    "ATTO DI COMPRAVENDITA\n"
    "Mario Rossi nato a Roma il 01/01/1980, codice fiscale RSSMRA80A01H501U,\n"
    "vende alla EDILNORD S.R.L. l'immobile; prezzo sul conto IBAN IT60X0542811101000000123456.\n";
inline constexpr const char* LETTERA_1 =
    "Spett.le EDILNORD S.R.L.,\n"
    "MARIO  ROSSI nato a ROMA il 01/01/1980 conferma il bonifico sul conto IBAN IT60X0542811101000000123456.\n";
inline constexpr const char* LETTERA_2 =
    "Gentili signori,\n"
    "Anna Bianchi nata a Milano il 02/03/1975 scrive alla EDILNORD S.R.L. per conto di\n"
    "mario rossi nato a Roma il 01/01/1980: il conto resta IBAN IT60X0542811101000000123456.\n";

}  // namespace velisca::prova
