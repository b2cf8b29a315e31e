// The tokenizer.json reader against hand-worked expectations: ids and
// code-point offsets for accented Italian words, apostrophes, long words split
// into sub-words, text beyond the truncation limit, and every piece kind.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "neurale/tokenizer.h"
#include "tests/supporto/modelli_prova.h"
#include "tests/supporto/prova.h"

namespace velisca::tokenizer {
namespace {

using nlohmann::json;
using Voce = std::tuple<std::string, size_t, size_t>;  // token, start, end

// Flattens an encoding so that one EXPECT_EQ compares text and offsets together. The end offset is
// exclusive: "l" at the start of a text is {"l", 0, 1}. Ids are left out, and tests that depend on
// them check c.ids separately.
std::vector<Voce> voci(const Codifica& c) {
    std::vector<Voce> out;
    for (size_t i = 0; i < c.size(); ++i) out.emplace_back(a_utf8(c.token[i]), c.offsets[i].first, c.offsets[i].second);
    return out;
}

std::unique_ptr<Tokenizer> carica(const json& j) { return Tokenizer::da_json(j); }

// Builds a special token that is matched on the text as written, before normalization. With lstrip
// set, the token also takes in the blanks to its left, which widens its offsets.
json aggiunto(int id, const std::string& contenuto, bool lstrip = false) {
    return {{"id", id}, {"content", contenuto}, {"single_word", false}, {"lstrip", lstrip},
            {"rstrip", false}, {"normalized", false}, {"special", true}};
}

// ---------------------------------------------------------------------------
// A SentencePiece compiled character map, built the way the trainer builds
// it: a double-array trie over the keys' UTF-8 bytes (darts-clone units)
// whose leaves point into a block of NUL-terminated replacements.

std::string mappa_caratteri(const std::vector<std::pair<std::string, std::string>>& regole) {
    // Nodes refer to their children by index in the vector, not by pointer, because the vector
    // reallocates while keys are inserted. valore stays -1 unless a key ends at the node; then it
    // is the byte offset of the replacement in normalizzati.
    struct Nodo {
        std::map<uint8_t, int> figli;
        int64_t valore = -1;
    };
    std::vector<Nodo> trie(1);
    std::string normalizzati;
    for (const auto& [chiave, sost] : regole) {
        int n = 0;
        for (unsigned char c : chiave) {
            auto it = trie[n].figli.find(c);
            if (it == trie[n].figli.end()) {
                // push_back may move the nodes, so trie[n] is looked up again afterwards and "it"
                // is replaced by the iterator that emplace returns.
                trie.push_back({});
                it = trie[n].figli.emplace(c, static_cast<int>(trie.size() - 1)).first;
            }
            n = it->second;
        }
        // The offset is taken before the replacement is appended. With the replacements "'", " ",
        // "R", "é", "fi" the offsets are 0, 2, 4, 6 and 9: "é" fills two bytes and each string
        // adds its NUL.
        trie[n].valore = static_cast<int64_t>(normalizzati.size());
        normalizzati += sost;
        normalizzati.push_back('\0');
    }
    // Position 0 is the root and is taken from the start. In this layout the child of a node for
    // byte c sits at base ^ c, where base is the node's own position XOR the offset stored in its
    // unit.
    std::vector<uint32_t> unita(1, 0);
    // occupato marks taken units, while base_usata marks bases already given to a node. Two nodes
    // with the same base would reach each other's children, since a unit records only its label
    // and not its parent.
    std::vector<bool> occupato(1, true), base_usata;
    std::vector<std::pair<int, size_t>> coda = {{0, 0}};  // trie node, position
    // Positions past the end count as free, so the search for a base always finds room in the end.
    const auto libero = [&](size_t p) { return p >= occupato.size() || !occupato[p]; };
    // Both arrays grow together, and new units start at zero. Callers therefore must call this
    // before they write to the unit.
    const auto occupa = [&](size_t p) {
        if (p >= occupato.size()) {
            occupato.resize(p + 1, false);
            unita.resize(p + 1, 0);
        }
        occupato[p] = true;
    };
    // Breadth-first walk by index: the queue grows inside the loop, so the pair is copied out and
    // not held by reference. A parent is placed before its children, whose positions depend on its
    // base.
    for (size_t q = 0; q < coda.size(); ++q) {
        const auto [n, p] = coda[q];
        std::vector<uint8_t> etichette;
        // Label 0 stands for the end of a key, so the value leaf lands at base ^ 0, the base
        // itself. A key that is also a prefix of another has both this leaf and children.
        if (trie[n].valore >= 0) etichette.push_back(0);
        for (const auto& [c, f] : trie[n].figli) etichette.push_back(c);
        // Only a root without any rule gets here: every other node either ends a key or leads to
        // one.
        if (etichette.empty()) continue;
        // The offset starts at 1 because 0 would make the base equal to the node's own position.
        // For the single key U+00A0 (bytes C2 A0) the root takes base 1 and puts C2 at 1 ^ 194 =
        // 195; that node takes base 194 and puts A0 at 194 ^ 160 = 98; that one takes base 99,
        // where the value leaf goes.
        uint32_t scarto = 1;
        for (;; ++scarto) {
            const size_t base = p ^ scarto;
            if (base < base_usata.size() && base_usata[base]) continue;
            bool ok = true;
            // All the labels of the node must fit at once, because they share one base.
            for (uint8_t e : etichette) ok = ok && libero(base ^ e);
            if (ok) break;
        }
        const size_t base = p ^ scarto;
        if (base >= base_usata.size()) base_usata.resize(base + 1, false);
        base_usata[base] = true;
        // The offset is written from bit 10 upwards, so below 2^21 it ends at bit 30 and leaves
        // bit 31 free for the mark of a value leaf.
        EXPECT_LT(scarto, 1u << 21);
        // OR and not assignment: the low byte already holds the label written when the parent was
        // processed.
        unita[p] |= scarto << 10;
        if (trie[n].valore >= 0) {
            // Bit 8 tells the reader that a key ends here and that the unit at the base is a
            // value. That unit carries bit 31 and, below it, the offset of the replacement.
            unita[p] |= 1u << 8;
            occupa(base);
            unita[base] = static_cast<uint32_t>(trie[n].valore) | (1u << 31);
        }
        for (const auto& [c, f] : trie[n].figli) {
            occupa(base ^ c);
            // The label in the low byte is how a lookup knows that the unit it reached belongs to
            // the byte it followed. The child's own offset is added when its turn in the queue
            // comes.
            unita[base ^ c] |= c;
            coda.push_back({f, base ^ c});
        }
    }
    std::string blob;
    // The blob starts with the trie's size in bytes, not in units, as four little-endian bytes.
    // The units and then the replacements follow. The one-key trie traced above has 196 units, so
    // the size is 784.
    const uint32_t dim = static_cast<uint32_t>(unita.size() * 4);
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<char>((dim >> (8 * i)) & 0xFF));
    for (uint32_t u : unita)
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    blob += normalizzati;
    static const char* alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    size_t i = 0;
    for (; i + 2 < blob.size(); i += 3) {
        // Through uint8_t, because a signed char of 0x80 or more would be sign-extended and set
        // the bits of its neighbours.
        const uint32_t v = (static_cast<uint8_t>(blob[i]) << 16) | (static_cast<uint8_t>(blob[i + 1]) << 8) |
                           static_cast<uint8_t>(blob[i + 2]);
        for (int k = 3; k >= 0; --k) b64.push_back(alfabeto[(v >> (6 * k)) & 63]);
    }
    // One or two bytes are left over: one gives two digits and "==", two give three digits and
    // "=". The map with the single rule U+00A0 to blank has 4 + 784 + 2 = 790 bytes, so one byte
    // is left after 263 groups.
    if (i < blob.size()) {
        uint32_t v = static_cast<uint8_t>(blob[i]) << 16;
        if (i + 1 < blob.size()) v |= static_cast<uint8_t>(blob[i + 1]) << 8;
        b64.push_back(alfabeto[(v >> 18) & 63]);
        b64.push_back(alfabeto[(v >> 12) & 63]);
        b64.push_back(i + 1 < blob.size() ? alfabeto[(v >> 6) & 63] : '=');
        b64.push_back('=');
    }
    return b64;
}

// ---------------------------------------------------------------------------
// WordPiece, BERT uncased: lower-casing and accent stripping shift nothing,
// because offsets are code points of the input.

json bert_uncased(json vocab_extra, int max_length = 0) {
    // Ids 0 to 4 belong to the special tokens, so the tests number their own pieces from 5. An
    // extra entry with the same key would replace the one here.
    json vocab = {{"[PAD]", 0}, {"[UNK]", 1}, {"[CLS]", 2}, {"[SEP]", 3}, {"[MASK]", 4}};
    for (auto it = vocab_extra.begin(); it != vocab_extra.end(); ++it) vocab[it.key()] = it.value();
    // With strip_accents null, accent stripping follows lowercase, which is on: "è" is looked up
    // as "e" without a setting of its own.
    json j = {
        {"added_tokens", {aggiunto(0, "[PAD]"), aggiunto(1, "[UNK]"), aggiunto(2, "[CLS]"), aggiunto(3, "[SEP]"),
                          aggiunto(4, "[MASK]")}},
        {"normalizer", {{"type", "BertNormalizer"}, {"clean_text", true}, {"handle_chinese_chars", true},
                        {"strip_accents", nullptr}, {"lowercase", true}}},
        {"pre_tokenizer", {{"type", "BertPreTokenizer"}}},
        {"post_processor", {{"type", "BertProcessing"}, {"sep", {"[SEP]", 3}}, {"cls", {"[CLS]", 2}}}},
        {"model", {{"type", "WordPiece"}, {"unk_token", "[UNK]"}, {"continuing_subword_prefix", "##"},
                   {"max_input_chars_per_word", 100}, {"vocab", vocab}}},
    };
    // A max_length of 0 leaves the section out altogether, so the tokenizer has no limit.
    if (max_length) j["truncation"] = {{"max_length", max_length}, {"direction", "Right"}, {"stride", 0},
                                       {"strategy", "LongestFirst"}};
    return j;
}

TEST(Tokenizer, WordPieceAccentiApostrofiSottoparole) {
    const auto tok = carica(bert_uncased({{"l", 5}, {"'", 6}, {"avvocato", 7}, {"nic", 8}, {"##col", 9}, {"##o", 10},
                                          {"sal", 11}, {"##vini", 12}, {"e", 13}, {"qui", 14}, {".", 15}}));
    //                       0123456789012345678901234567890123
    const Testo testo = U"L'avvocato Niccolò Sàlvini è qui.";
    // The pre-tokenizer isolates the apostrophe and the full stop, then each word is matched by
    // the longest piece first. "niccolo" gives "nic", "##col" and "##o", and the last keeps 17 to
    // 18, the place of "ò" in the input.
    const Codifica c = tok->codifica(testo);
    EXPECT_EQ(c.ids, (std::vector<int64_t>{2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 3}));
    EXPECT_EQ(voci(c), (std::vector<Voce>{{"[CLS]", 0, 0}, {"l", 0, 1}, {"'", 1, 2}, {"avvocato", 2, 10},
                                          {"nic", 11, 14}, {"##col", 14, 17}, {"##o", 17, 18}, {"sal", 19, 22},
                                          {"##vini", 22, 26}, {"e", 27, 28}, {"qui", 29, 32}, {".", 32, 33},
                                          {"[SEP]", 0, 0}}));
    EXPECT_EQ(c.attention_mask, std::vector<int64_t>(13, 1));
    EXPECT_EQ(c.type_ids, std::vector<int64_t>(13, 0));
    // speciali is 1 for tokens the post-processor adds and 0 for pieces of the text.
    EXPECT_EQ(c.speciali.front(), 1);
    EXPECT_EQ(c.speciali[1], 0);
    // Counts [CLS] and [SEP], the places that truncation has to reserve.
    EXPECT_EQ(tok->speciali_aggiunti(), 2u);
}

TEST(Tokenizer, WordPieceParolaLungaEParolaSconosciuta) {
    // "x" is in the vocabulary but "##q" is not, so "xq" starts with a known piece and still must
    // not yield it. "##vol" occurs twice in the long word, at 9 and at 18.
    const auto tok = carica(bert_uncased({{"pre", 5}, {"##cipite", 6}, {"##vol", 7}, {"##issime", 8}, {"##mente", 9},
                                          {"x", 10}, {"ciao", 11}}));
    //                       0         1         2         3
    //                       0123456789012345678901234567890123
    const Testo testo = U"precipitevolissimevolmente xq ciao";
    EXPECT_EQ(voci(tok->codifica(testo)),
              (std::vector<Voce>{{"[CLS]", 0, 0}, {"pre", 0, 3}, {"##cipite", 3, 9}, {"##vol", 9, 12},
                                 {"##issime", 12, 18}, {"##vol", 18, 21}, {"##mente", 21, 26},
                                 // "q" has no piece: the whole word is one unknown token
                                 {"[UNK]", 27, 29}, {"ciao", 30, 34}, {"[SEP]", 0, 0}}));
}

TEST(Tokenizer, TroncamentoAllaLunghezzaMassima) {
    // The limit of 6 includes [CLS] and [SEP], so four of the eight words remain.
    const json j = bert_uncased({{"uno", 5}, {"due", 6}, {"tre", 7}, {"quattro", 8}}, 6);
    const auto tok = carica(j);
    ASSERT_EQ(tok->lunghezza_massima(), std::optional<size_t>(6));
    const Testo testo = U"uno due tre quattro uno due tre quattro";
    const Codifica c = tok->codifica(testo);
    EXPECT_EQ(c.ids, (std::vector<int64_t>{2, 5, 6, 7, 8, 3}));
    EXPECT_EQ(c.offsets[4], (std::pair<size_t, size_t>{12, 19}));
    // Without truncation every word is there.
    EXPECT_EQ(tok->codifica(testo, false).size(), 10u);

    json sinistra = j;
    // "Left" drops tokens from the start of the text. As the same four words come twice, the ids
    // are equal for both directions, and only the offsets show which half was kept.
    sinistra["truncation"]["direction"] = "Left";
    const Codifica s = carica(sinistra)->codifica(testo);
    EXPECT_EQ(s.ids, (std::vector<int64_t>{2, 5, 6, 7, 8, 3}));
    EXPECT_EQ(s.offsets[1], (std::pair<size_t, size_t>{20, 23}));  // the second "uno"
}

TEST(Tokenizer, RiempimentoFisso) {
    json j = bert_uncased({{"ciao", 5}});
    // Three real tokens are filled up to 5. The padding has attention 0 and the empty span 0 to 0,
    // so it points at no text.
    j["padding"] = {{"strategy", {{"Fixed", 5}}}, {"direction", "Right"}, {"pad_to_multiple_of", nullptr},
                    {"pad_id", 0}, {"pad_type_id", 0}, {"pad_token", "[PAD]"}};
    const Codifica c = carica(j)->codifica(U"ciao");
    EXPECT_EQ(c.ids, (std::vector<int64_t>{2, 5, 3, 0, 0}));
    EXPECT_EQ(c.attention_mask, (std::vector<int64_t>{1, 1, 1, 0, 0}));
    EXPECT_EQ(c.offsets[4], (std::pair<size_t, size_t>{0, 0}));
}

// ---------------------------------------------------------------------------
// Unigram with Metaspace and SentencePiece's compiled map, as XLM-R files have them.

using Pezzi = std::vector<std::pair<std::string, double>>;

// Scores are log-probabilities: the segmentation with the highest sum wins, not the one with the
// longest pieces.
json xlmr(const std::string& mappa, const Pezzi& pezzi, bool byte_fallback = false) {
    json vocab = json::array();
    // A piece's id is its position in the vocabulary array. The four special tokens come first, so
    // pezzi[k] gets id k + 4, and unk_id 3 is "<unk>".
    for (const char* s : {"<s>", "<pad>", "</s>", "<unk>"}) vocab.push_back(json::array({s, 0.0}));
    for (const auto& [p, v] : pezzi) vocab.push_back(json::array({p, v}));
    // The order of the normalizers matters. The character map turns a no-break space into a blank
    // first, so a run that mixes the two is then reduced to one. Metaspace afterwards writes each
    // blank as U+2581 and puts one in front of the text.
    return {
        {"added_tokens", {aggiunto(0, "<s>"), aggiunto(1, "<pad>"), aggiunto(2, "</s>"), aggiunto(3, "<unk>")}},
        {"normalizer",
         {{"type", "Sequence"},
          {"normalizers", {{{"type", "Precompiled"}, {"precompiled_charsmap", mappa}},
                           {{"type", "Replace"}, {"pattern", {{"Regex", " {2,}"}}}, {"content", " "}}}}}},
        {"pre_tokenizer", {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "always"},
                           {"split", true}}},
        {"post_processor",
         {{"type", "TemplateProcessing"},
          {"single", {{{"SpecialToken", {{"id", "<s>"}, {"type_id", 0}}}},
                      {{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                      {{"SpecialToken", {{"id", "</s>"}, {"type_id", 0}}}}}},
          {"special_tokens", {{"<s>", {{"id", "<s>"}, {"ids", {0}}, {"tokens", {"<s>"}}}},
                              {"</s>", {{"id", "</s>"}, {"ids", {2}}, {"tokens", {"</s>"}}}}}}}},
        {"model", {{"type", "Unigram"}, {"unk_id", 3}, {"vocab", vocab}, {"byte_fallback", byte_fallback}}},
    };
}

TEST(Tokenizer, UnigramMetaspaceMappaCompilata) {
    // ’ -> ', no-break space -> space, full-width R -> R, "e" + combining acute -> é
    const std::string mappa = mappa_caratteri(
        {{"\u2019", "'"}, {"\u00A0", " "}, {"\uFF32", "R"}, {"e\u0301", "\u00E9"}, {"\uFB01", "fi"}});
    // The scores set rival segmentations against each other. "▁L" and "'" sum to -5 against -8 for
    // "▁L'"; "ufficio" at -4 beats "uff" and "icio" at -6; "▁del" at -2 beats "▁" and "del" at
    // -3.5.
    const Pezzi pezzi = {{"\u2581L", -3.0},   {"'", -2.0},     {"ufficio", -4.0}, {"uff", -3.0},      {"icio", -3.0},
                        {"\u2581L'", -8.0},  {"\u2581del", -2.0}, {"del", -1.5}, {"\u2581", -2.0},   {"\u2581dott", -3.0},
                        {".", -1.0},         {"\u2581Rossi", -5.0}, {"\u2581Ros", -2.0}, {"si", -2.0}, {"\u2581caff", -3.0},
                        {"\u00E9", -2.0},    {"\u2581fine", -2.0}};
    const auto tok = carica(xlmr(mappa, pezzi));
    // L0 ’1 ufficio2-8 blank9 blank10 del11-13 blank14 dott.15-19 nbsp20 Ｒossi21-25
    const Testo testo = U"L\u2019ufficio  del dott.\u00A0\uFF32ossi";
    // Offsets must survive replacements: the no-break space at 20 becomes the "▁" of "▁Ros", whose
    // span therefore starts at 20 and not at the letter.
    const Codifica c = tok->codifica(testo);
    EXPECT_EQ(voci(c), (std::vector<Voce>{{"<s>", 0, 0},
                                          {"\u2581L", 0, 1},
                                          {"'", 1, 2},
                                          {"ufficio", 2, 9},
                                          {"\u2581del", 9, 14},  // the two blanks became one
                                          {"\u2581dott", 14, 19},
                                          {".", 19, 20},
                                          {"\u2581Ros", 20, 24},  // -4 beats the whole word's -5
                                          {"si", 24, 26},
                                          {"</s>", 0, 0}}));
    // Position 0 is "<s>". "▁L" is the first entry of pezzi, so its id is 0 + 4; "▁Ros" has index
    // 12 and so id 16.
    EXPECT_EQ(c.ids[1], 4);
    EXPECT_EQ(c.ids[7], 16);

    // A key of two characters, and a ligature that expands to two.
    EXPECT_EQ(voci(tok->codifica(U"caffe\u0301 \uFB01ne")),
              (std::vector<Voce>{{"<s>", 0, 0}, {"\u2581caff", 0, 4}, {"\u00E9", 4, 6}, {"\u2581fine", 6, 10},
                                 {"</s>", 0, 0}}));
}

TEST(Tokenizer, UnigramSconosciutiFusiEByteFallback) {
    const std::string mappa = mappa_caratteri({{"\u00A0", " "}});
    // "€" is E2 82 AC in UTF-8, and the last three pieces name those bytes. Without byte_fallback
    // they are plain vocabulary entries that do not match the character, so the same list serves
    // both halves of the test.
    const Pezzi pezzi = {{"\u2581", -2.0}, {"\u2581euro", -2.0}, {"<0xE2>", -5.0}, {"<0x82>", -5.0}, {"<0xAC>", -5.0}};
    // "€€" has no piece: one unknown token for both characters.
    EXPECT_EQ(voci(carica(xlmr(mappa, pezzi))->codifica(U"euro \u20AC\u20AC")),
              (std::vector<Voce>{{"<s>", 0, 0}, {"\u2581euro", 0, 4}, {"\u2581", 4, 5}, {"<unk>", 5, 7}, {"</s>", 0, 0}}));
    // With byte fallback each byte of "€" is a token of its own, spanning the character.
    EXPECT_EQ(voci(carica(xlmr(mappa, pezzi, true))->codifica(U"euro \u20AC")),
              (std::vector<Voce>{{"<s>", 0, 0}, {"\u2581euro", 0, 4}, {"\u2581", 4, 5}, {"<0xE2>", 5, 6},
                                 {"<0x82>", 5, 6}, {"<0xAC>", 5, 6}, {"</s>", 0, 0}}));
}

TEST(Tokenizer, MetaspacePrimaSoltantoAllInizio) {
    // "b" and "▁b" have the same score, so the piece chosen depends only on whether a marker was
    // put in front, not on the scores.
    json j = xlmr("", {{"\u2581a", -1.0}, {"a", -1.0}, {"\u2581", -3.0}, {"b", -1.0}, {"\u2581b", -1.0}});
    j["pre_tokenizer"]["prepend_scheme"] = "first";
    // The id must agree with the vocabulary: four special tokens and five pieces take 0 to 8, so
    // the entry appended below gets 9. lstrip makes the token swallow the blank at 1, hence its
    // span from 1 to 8.
    j["added_tokens"].push_back(aggiunto(9, "<mask>", true));
    j["model"]["vocab"].push_back(json::array({"<mask>", 0.0}));
    // After an added token the next piece does not start the text: no "▁" in front.
    EXPECT_EQ(voci(carica(j)->codifica(U"a <mask>b")),
              (std::vector<Voce>{{"<s>", 0, 0}, {"\u2581a", 0, 1}, {"<mask>", 1, 8}, {"b", 8, 9}, {"</s>", 0, 0}}));
}

// ---------------------------------------------------------------------------
// Byte-level BPE, RoBERTa: offsets in code points although "é" is two bytes.

TEST(Tokenizer, BpeByteLevelRoberta) {
    // Byte-level vocabularies write each byte as a printable character: the blank is U+0120, and
    // "é", bytes C3 A9, is U+00C3 U+00A9. The result of each merge below needs an entry here.
    const json vocab = {{"<s>", 0},     {"<pad>", 1},   {"</s>", 2},     {"<unk>", 3},   {"P", 4},       {"e", 5},
                        {"r", 6},       {"c", 7},       {"h", 8},        {"\u00C3", 9},  {"\u00A9", 10}, {"\u0120", 11},
                        {"\u00A8", 12}, {"o", 13},      {"s", 14},       {"\u00AC", 15}, {"Pe", 16},     {"Per", 17},
                        {"ch", 18},     {"\u00C3\u00A9", 19}, {"ch\u00C3\u00A9", 20}, {"\u0120\u00C3", 21},
                        {"\u0120\u00C3\u00A8", 22}, {"\u0120c", 23}, {"os", 24}, {"\u0120cos", 25}, {"\u00C3\u00AC", 26}};
    // The position in the list is the priority of the merge. In "Perché" this gives "Pe", "Per",
    // "ch", the two bytes of "é" joined, and then "ché". No rule joins "Per" with "ché", so two
    // tokens remain.
    const json fusioni = {"P e", "Pe r", "c h", "\u00C3 \u00A9", "ch \u00C3\u00A9", "\u0120 \u00C3",
                          "\u0120\u00C3 \u00A8", "\u0120 c", "o s", "\u0120c os", "\u00C3 \u00AC"};
    const json j = {
        {"added_tokens", {aggiunto(0, "<s>"), aggiunto(1, "<pad>"), aggiunto(2, "</s>"), aggiunto(3, "<unk>")}},
        {"normalizer", nullptr},
        {"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", true}}},
        {"post_processor", {{"type", "RobertaProcessing"}, {"sep", {"</s>", 2}}, {"cls", {"<s>", 0}},
                            {"trim_offsets", true}, {"add_prefix_space", false}}},
        {"model", {{"type", "BPE"}, {"dropout", nullptr}, {"unk_token", nullptr}, {"continuing_subword_prefix", ""},
                   {"end_of_word_suffix", ""}, {"fuse_unk", false}, {"byte_fallback", false}, {"vocab", vocab},
                   {"merges", fusioni}}},
    };
    const auto tok = carica(j);
    // P0 e1 r2 c3 h4 é5 blank6 è7 blank8 c9 o10 s11 ì12
    const Codifica c = tok->codifica(U"Perché è così");
    EXPECT_EQ(voci(c), (std::vector<Voce>{{"<s>", 0, 0},
                                          {"Per", 0, 3},
                                          {"ch\u00C3\u00A9", 3, 6},
                                          {"\u0120\u00C3\u00A8", 7, 8},  // the leading blank trimmed
                                          {"\u0120cos", 9, 12},
                                          {"\u00C3\u00AC", 12, 13},
                                          {"</s>", 0, 0}}));
    EXPECT_EQ(c.ids, (std::vector<int64_t>{0, 17, 20, 22, 25, 26, 2}));

    // The newer form of merges (pairs) reads the same.
    json coppie = j;
    // The list is emptied first; otherwise the pairs would follow the string entries.
    coppie["model"]["merges"] = json::array();
    for (const auto& f : fusioni) {
        // The first blank can only be the separator, because a blank inside a piece is written
        // U+0120.
        const std::string s = f.get<std::string>();
        coppie["model"]["merges"].push_back({s.substr(0, s.find(' ')), s.substr(s.find(' ') + 1)});
    }
    EXPECT_EQ(carica(coppie)->codifica(U"Perché è così").ids, c.ids);
}

// ---------------------------------------------------------------------------
// Normalizers, pre-tokenizers and added tokens, each on a small WordLevel
// model whose vocabulary holds the expected pieces.

struct Caso {
    const char* nome;
    // A null value, json(), leaves this stage out; the same holds for pre.
    json normalizzatore;
    json pre;
    // The offsets in attese refer to this text as written, before normalization.
    Testo testo;
    // The expected pieces also become the vocabulary of the case, so a piece cut or normalized
    // differently comes out as [UNK].
    std::vector<Voce> attese;
};

TEST(Tokenizer, PezziDiNormalizzazioneEDivisione) {
    const auto J = [](const char* s) { return json::parse(s); };
    // Splits on blanks alone, so in the normalizer cases the cuts come from the blanks and not
    // from punctuation.
    const json spazi = J(R"({"type": "WhitespaceSplit"})");
    using V = std::vector<Voce>;
    const std::vector<Caso> casi = {
        {"NFD, StripAccents, Lowercase",
         J(R"({"type": "Sequence", "normalizers": [{"type": "NFD"}, {"type": "StripAccents"}, {"type": "Lowercase"}]})"),
         spazi, U"Città PERCHÉ", V{{"citta", 0, 5}, {"perche", 6, 12}}},
        {"NFKC espande una legatura", J(R"({"type": "NFKC"})"), spazi, U"\uFB01ne", V{{"fine", 0, 3}}},
        {"NFC compone", J(R"({"type": "NFC"})"), spazi, U"cafe\u0301 bar", V{{"caf\u00E9", 0, 5}, {"bar", 6, 9}}},
        {"NFKD scompone", J(R"({"type": "NFKD"})"), spazi, U"\u00E8", V{{"e\u0300", 0, 1}}},
        {"Lowercase di İ dà due caratteri", J(R"({"type": "Lowercase"})"), spazi, U"\u0130zmir",
         V{{"i\u0307zmir", 0, 5}}},
        {"Replace e Split unito al precedente",
         J(R"({"type": "Replace", "pattern": {"String": "\u2019"}, "content": "'"})"),
         J(R"({"type": "Split", "pattern": {"String": "'"}, "behavior": "MergedWithPrevious", "invert": false})"),
         U"l\u2019uomo", V{{"l'", 0, 2}, {"uomo", 2, 6}}},
        {"Strip e Prepend",
         J(R"({"type": "Sequence", "normalizers": [{"type": "Strip", "strip_left": true, "strip_right": true},
                                                   {"type": "Prepend", "prepend": "\u2581"}]})"),
         json(), U"  ciao  ", V{{"\u2581ciao", 2, 6}}},
        {"Whitespace", json(), J(R"({"type": "Whitespace"})"), U"dell'avv. Rossi,",
         V{{"dell", 0, 4}, {"'", 4, 5}, {"avv", 5, 8}, {".", 8, 9}, {"Rossi", 10, 15}, {",", 15, 16}}},
        {"Punctuation unito al precedente", json(), J(R"({"type": "Punctuation", "behavior": "MergedWithPrevious"})"),
         U"S.r.l.", V{{"S.", 0, 2}, {"r.", 2, 4}, {"l.", 4, 6}}},
        {"Digits contigue", json(),
         J(R"({"type": "Sequence", "pretokenizers": [{"type": "WhitespaceSplit"},
                                                     {"type": "Digits", "individual_digits": false}]})"),
         U"via Roma 10b", V{{"via", 0, 3}, {"Roma", 4, 8}, {"10", 9, 11}, {"b", 11, 12}}},
        {"Digits singole", json(), J(R"({"type": "Digits", "individual_digits": true})"), U"10b",
         V{{"1", 0, 1}, {"0", 1, 2}, {"b", 2, 3}}},
        {"Split regex isolato", json(),
         J(R"({"type": "Split", "pattern": {"Regex": "\\d+"}, "behavior": "Isolated", "invert": false})"), U"a12b",
         V{{"a", 0, 1}, {"12", 1, 3}, {"b", 3, 4}}},
        {"Split regex invertito", json(),
         J(R"({"type": "Split", "pattern": {"Regex": "\\d+"}, "behavior": "Removed", "invert": true})"), U"ab12cd",
         V{{"12", 2, 4}}},
        {"Split contiguo", json(), J(R"({"type": "Split", "pattern": {"String": "-"}, "behavior": "Contiguous"})"),
         U"a--b", V{{"a", 0, 1}, {"--", 1, 3}, {"b", 3, 4}}},
        {"Split unito al seguente", json(),
         J(R"({"type": "Split", "pattern": {"String": "-"}, "behavior": "MergedWithNext"})"), U"a-b-c",
         V{{"a", 0, 1}, {"-b", 1, 3}, {"-c", 3, 5}}},
        {"BertNormalizer pulisce i controlli", J(R"({"type": "BertNormalizer", "lowercase": false})"),
         J(R"({"type": "BertPreTokenizer"})"), U"ab\u0007c\td", V{{"abc", 0, 4}, {"d", 5, 6}}},
        {"ByteLevel con prefisso", json(), J(R"({"type": "ByteLevel", "add_prefix_space": true, "use_regex": true})"),
         U"sì no", V{{"\u0120s\u00C3\u00AC", 0, 2}, {"\u0120no", 2, 5}}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        json vocab = {{"[UNK]", 0}};
        // The right side of the assignment is evaluated first, so the size is read before vocab[t]
        // adds the key. The pieces get 1, 2 and so on, after [UNK] at 0.
        for (const auto& [t, a, b] : c.attese) vocab[t] = vocab.size();
        // Without a post-processor no special token is added, so attese lists only the pieces of
        // the text.
        const json j = {{"normalizer", c.normalizzatore},
                        {"pre_tokenizer", c.pre},
                        {"post_processor", nullptr},
                        {"model", {{"type", "WordLevel"}, {"vocab", vocab}, {"unk_token", "[UNK]"}}}};
        EXPECT_EQ(voci(carica(j)->codifica(c.testo)), c.attese);
    }
}

TEST(Tokenizer, TokenAggiuntiNonSiDividono) {
    json j = bert_uncased({{"ciao", 5}, {"mondo", 6}});
    // Index 4 is [MASK]. With lstrip its span begins at the blank, at 4, while the blank after it
    // stays outside because rstrip is false.
    j["added_tokens"][4]["lstrip"] = true;
    // Id 7 is in no model vocabulary: an added token brings its own. It is not special, and
    // normalized makes both its content and the text compare in lower case.
    j["added_tokens"].push_back({{"id", 7}, {"content", "Sig."}, {"single_word", true}, {"lstrip", false},
                                 {"rstrip", false}, {"normalized", true}, {"special", false}});
    const auto tok = carica(j);
    // 0123456789012345678
    // ciao [MASK] mondo
    EXPECT_EQ(voci(tok->codifica(U"ciao [MASK] mondo")),
              (std::vector<Voce>{{"[CLS]", 0, 0}, {"ciao", 0, 4}, {"[MASK]", 4, 11}, {"mondo", 12, 17}, {"[SEP]", 0, 0}}));
    // A "normalized" added token is matched after lower-casing; as a single
    // word it is not cut out of a longer one.
    const Codifica c = tok->codifica(U"SIG. ciao");
    EXPECT_EQ(c.ids, (std::vector<int64_t>{2, 7, 5, 3}));
    EXPECT_EQ(c.offsets[1], (std::pair<size_t, size_t>{0, 4}));
    // "xsig" is not in the vocabulary either, so the first piece after [CLS] is [UNK], id 1. Had
    // the added token been cut out of the word, 7 would appear among the ids.
    EXPECT_EQ(tok->codifica(U"xsig.").ids[1], 1);
}

TEST(Tokenizer, PostProcessoriSequenzaEByteLevel) {
    json j = {{"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", true}}},
              {"post_processor",
               {{"type", "Sequence"},
                {"processors",
                 {{{"type", "ByteLevel"}, {"trim_offsets", true}, {"add_prefix_space", false}},
                  {{"type", "TemplateProcessing"},
                   {"single", {"<|inizio|>", "$A"}},
                   {"special_tokens", {{"<|inizio|>", {{"id", "<|inizio|>"}, {"ids", {9}}, {"tokens", {"<|inizio|>"}}}}}}}}}}},
              {"model", {{"type", "WordLevel"}, {"vocab", {{"a", 1}, {"\u0120b", 2}}}, {"unk_token", nullptr}}}};
    const auto tok = carica(j);
    // The template names a token only in front, so one place is reserved and not two.
    EXPECT_EQ(tok->speciali_aggiunti(), 1u);
    EXPECT_EQ(voci(tok->codifica(U"a b")), (std::vector<Voce>{{"<|inizio|>", 0, 0}, {"a", 0, 1}, {"\u0120b", 2, 3}}));
}

TEST(Tokenizer, PezzoNonSupportatoEErroreCheLoNomina) {
    const json base = bert_uncased({{"ciao", 5}});
    // Each entry holds the section to replace, its new value, and the word the error must contain.
    // Nested steps count too: the unsupported ByteLevel normalizer sits inside a Sequence after a
    // valid NFC. The last two "Split" and "WordPiece" style faults are of supported types whose
    // contents cannot work, such as an unclosed parenthesis or an unknown token missing from the
    // vocabulary.
    const std::vector<std::tuple<std::string, json, std::string>> casi = {
        {"normalizer", {{"type", "Nmt"}}, "Nmt"},
        {"normalizer", {{"type", "Sequence"}, {"normalizers", {{{"type", "NFC"}}, {{"type", "ByteLevel"}}}}}, "ByteLevel"},
        {"pre_tokenizer", {{"type", "UnicodeScripts"}}, "UnicodeScripts"},
        {"model", {{"type", "Morfessor"}}, "Morfessor"},
        {"post_processor", {{"type", "Sconosciuto"}}, "Sconosciuto"},
        {"pre_tokenizer", {{"type", "Split"}, {"pattern", {{"Regex", "("}}}, {"behavior", "Isolated"}}, "Split"},
        {"normalizer", {{"type", "Precompiled"}, {"precompiled_charsmap", "AAAA"}}, "Precompiled"},
        {"model", {{"type", "WordPiece"}, {"vocab", {{"a", 0}}}, {"unk_token", "[UNK]"}}, "[UNK]"},
    };
    for (const auto& [campo, valore, nome] : casi) {
        SCOPED_TRACE(valore.dump());
        // A fresh copy for each case, so the replaced section is the only difference from a file
        // that loads.
        json j = base;
        j[campo] = valore;
        try {
            // Loading itself must throw, before any text is encoded. An exception of another type
            // is not caught here and fails the test.
            carica(j);
            ADD_FAILURE() << "caricato senza errore";
        } catch (const ErroreTokenizer& e) {
            EXPECT_NE(std::string(e.what()).find(nome), std::string::npos) << e.what();
        }
    }
}

// Ids, lengths and counts that are floats no integer holds, negatives,
// fractions or texts: the file's error naming what is wrong, never a
// conversion of them.
TEST(Tokenizer, NumeriNonValidiEErroreCheLiNomina) {
    const json base = bert_uncased({{"ciao", 5}});
    // The first field is a JSON pointer, so one number deep in the file can be changed alone:
    // "/post_processor/sep/1" is the id in the pair ["[SEP]", 3]. 1e19 is above the signed 64-bit
    // maximum, about 9.22e18, though an unsigned one would hold it. The others are negative,
    // fractional, text or far larger.
    const std::vector<std::tuple<std::string, json, std::string>> casi = {
        {"/model/vocab/ciao", 8.88889e+36, "vocabolario"},
        {"/model/vocab/ciao", -1, "vocabolario"},
        {"/model/vocab/ciao", "5", "vocabolario"},
        {"/model/max_input_chars_per_word", 1e20, "max_input_chars_per_word"},
        {"/truncation", {{"max_length", -3}}, "max_length"},
        {"/padding", {{"pad_id", 1e300}}, "pad_id"},
        {"/padding", {{"strategy", {{"Fixed", 2.5}}}}, "Fixed"},
        {"/post_processor/sep/1", 1e19, "sep"},
        {"/added_tokens/0/id", -7, "token aggiunto"},
    };
    for (const auto& [dove, valore, nome] : casi) {
        SCOPED_TRACE(dove + " = " + valore.dump());
        json j = base;
        // Replaces the value if it exists and creates it if not: the base has no truncation or
        // padding section, so those entries add one.
        j[json::json_pointer(dove)] = valore;
        try {
            carica(j);
            ADD_FAILURE() << "caricato senza errore";
        } catch (const ErroreTokenizer& e) {
            EXPECT_NE(std::string(e.what()).find(nome), std::string::npos) << e.what();
        }
    }
    json j = base;
    // The counterpart with whole numbers loads, even with most padding settings left out: three
    // tokens plus one pad make 4.
    j["padding"] = {{"pad_id", 0}, {"strategy", {{"Fixed", 4}}}};
    EXPECT_EQ(carica(j)->codifica(U"ciao").ids, (std::vector<int64_t>{2, 5, 3, 0}));
}

TEST(Tokenizer, FileIllegibileONonJson) {
    prova::CartellaTemporanea t;
    EXPECT_THROW(Tokenizer::da_file(t.percorso() / "manca.json"), ErroreTokenizer);
    // Valid JSON whose top level is an array and not an object, which must give the same error
    // type as a file that cannot be parsed.
    prova::scrivi_json(t.percorso() / "x.json", json::array());
    EXPECT_THROW(Tokenizer::da_file(t.percorso() / "x.json"), ErroreTokenizer);
    // The temporary stream is closed at the end of the statement, so the cut-off text is on disk
    // before the next line reads it.
    std::ofstream(t.percorso() / "rotto.json") << "{\"model\": ";
    EXPECT_THROW(Tokenizer::da_file(t.percorso() / "rotto.json"), ErroreTokenizer);
    // A well-formed file in the same folder shows that the errors above come from the contents and
    // not from the place. "Ciao" is also lower-cased on the way to id 5.
    prova::scrivi_json(t.percorso() / "buono.json", bert_uncased({{"ciao", 5}}));
    EXPECT_EQ(Tokenizer::da_file(t.percorso() / "buono.json")->codifica(U"Ciao").ids, (std::vector<int64_t>{2, 5, 3}));
}

}  // namespace
}  // namespace velisca::tokenizer
