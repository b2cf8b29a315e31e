// Line repair: the blanks the line OCR engine drops between neighbouring words.
// Every rule is case-sensitive; the letter classes are the ASCII letters plus
// À-Ù and à-ù as code-point ranges.
#include "ocr/interno.h"

namespace velisca::ocr {

namespace {

#define MAIUSCOLA U"[A-Z\\x{C0}-\\x{D9}]"
#define MINUSCOLA U"[a-z\\x{E0}-\\x{F9}]"
#define LETTERA U"[A-Za-z\\x{C0}-\\x{D9}\\x{E0}-\\x{F9}]"

struct Regola {
    Regex regex;
    Testo sostituto;  // literal; the rules that only insert a blank match an empty position
};

// `_DEGLUE`, in the order the rules apply.
const Regola DEGLUE[] = {
    // 1. DATIAnagrafici -> DATI Anagrafici
    {Regex(U"(?<=" MAIUSCOLA U")(?=" MAIUSCOLA MINUSCOLA U")"), U" "},
    // 2. viaRoma -> via Roma
    {Regex(U"(?<=" MINUSCOLA U")(?=" MAIUSCOLA U")"), U" "},
    // 3. civico12 -> civico 12
    {Regex(U"(?<=" MINUSCOLA U")(?=\\p{Nd})"), U" "},
    // 4. 12bis -> 12 bis
    {Regex(U"(?<=\\p{Nd})(?=" MINUSCOLA U")"), U" "},
    // 5. Prato(PO) -> Prato (PO)
    {Regex(U"(?<=" LETTERA U")(?=\\()"), U" "},
    // 6. CFRSSMRA... -> CF RSSMRA...: the label keeps its place, a blank follows it.
    {Regex(componi({U"(?<!", classi::PAROLA, U")(?:CF|C\\.F\\.|P\\.IVA|PIVA)\\K(?=[A-Z0-9]{8,})"})), U" "},
    // 7. Nato:Prato -> Nato: Prato
    {Regex(U"(?<=[.)\\]:])(?=" LETTERA U")"), U" "},
    // 8. MORTEDIROSSI -> MORTE DI ROSSI
    {Regex(componi({U"MORTE", classi::SPAZIO, U"?DI(?=" MAIUSCOLA U"{3,})"})), U"MORTE DI "},
};

#undef MAIUSCOLA
#undef MINUSCOLA
#undef LETTERA

}  // namespace

Testo de_glue(VistaTesto riga) {
    Testo t(riga);
    for (const Regola& r : DEGLUE) t = r.regex.sostituisci(t, r.sostituto);
    return t;
}

}  // namespace velisca::ocr
