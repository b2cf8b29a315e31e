# Writes OUT, a C++ file that defines velisca::stadi::dati::testo() over the
# files FILES (the lists of this folder), their bytes as arrays. Run as a
# script at build time, so that editing a list rebuilds the library.
set(corpo "")
set(voci "")
set(i 0)
foreach(f IN LISTS FILES)
  get_filename_component(nome ${f} NAME)
  file(READ ${f} esadecimale HEX)
  string(LENGTH "${esadecimale}" n)
  math(EXPR n "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," byte "${esadecimale}")
  string(APPEND corpo "const char D${i}[] = {${byte} 0};\n")
  string(APPEND voci "    {\"${nome}\", std::string_view(D${i}, ${n})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from engine/dati by Incorpora.cmake: do not edit.
#include <utility>

#include \"engine/dati_incorporati.h\"

namespace velisca::stadi::dati {

namespace {
${corpo}
const std::pair<std::string_view, std::string_view> VOCI[] = {
${voci}};
}  // namespace

std::string_view testo(std::string_view nome) {
    for (const auto& [n, t] : VOCI)
        if (n == nome) return t;
    return {};
}

}  // namespace velisca::stadi::dati
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
