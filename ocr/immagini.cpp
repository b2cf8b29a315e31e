// Decoding and encoding images, with Leptonica (libheif for HEIC). The format
// is recognised from the file's signature and the picture's size read from its
// header before anything is decoded, so a tiny file that declares a gigantic
// picture is refused cheaply; formats other than the few listed never reach a
// decoder, and each goes to the one reader of its own format.
#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <libheif/heif.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "ocr/interno.h"

namespace velisca::ocr {

namespace {

enum class Formato { PNG, JPEG, TIFF, WEBP, BMP, GIF, HEIF };

struct Intestazione {
    Formato formato;
    uint64_t larghezza;
    uint64_t altezza;
    int orientamento = 1;  // JPEG: the Exif orientation, 1 = as stored
    size_t fine = 0;       // GIF: where the first picture's data ends
    int trasparente = -1;  // GIF: the colour index that stands for transparency
};

uint32_t be16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint32_t le16(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t le32(const unsigned char* p) { return le16(p) | (le16(p + 2) << 16); }

[[noreturn]] void illeggibile(const std::string& perche) { throw ImmagineNonValida("immagine non valida: " + perche); }

Intestazione png(const unsigned char* d, size_t n) {
    // Signature, then the IHDR chunk: length, "IHDR", width, height.
    if (n < 24 || std::memcmp(d + 12, "IHDR", 4) != 0) illeggibile("intestazione PNG mancante");
    return {Formato::PNG, be32(d + 16), be32(d + 20)};
}

// The orientation tag (0x0112) of an Exif block (the APP1 segment's data
// after "Exif\0\0": a TIFF header and its first directory); 1 when absent.
int orientamento_exif(const unsigned char* d, size_t n) {
    if (n < 8 || !(std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0)) return 1;
    const bool le = d[0] == 'I';
    auto u16 = [&](size_t o) { return le ? le16(d + o) : be16(d + o); };
    auto u32 = [&](size_t o) { return le ? le32(d + o) : be32(d + o); };
    const size_t ifd = u32(4);
    if (ifd > n || n - ifd < 2) return 1;
    const size_t voci = u16(ifd);
    for (size_t k = 0; k < voci; ++k) {
        const size_t o = ifd + 2 + k * 12;
        if (o + 12 > n) break;
        if (u16(o) == 0x0112 && u16(o + 2) == 3) {
            const uint32_t v = u16(o + 8);
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return 1;
}

Intestazione jpeg(const unsigned char* d, size_t n) {
    size_t i = 2;
    int orientamento = 1;
    while (i + 4 <= n) {
        if (d[i] != 0xFF) illeggibile("marcatore JPEG non valido");
        unsigned m = d[i + 1];
        if (m == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
            i += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) break;  // end of image, start of scan: no frame header before it
        const size_t lunghezza = be16(d + i + 2);
        if (lunghezza < 2) illeggibile("segmento JPEG non valido");
        if (m == 0xE1 && lunghezza >= 8 && i + 2 + lunghezza <= n && std::memcmp(d + i + 4, "Exif\0\0", 6) == 0)
            orientamento = orientamento_exif(d + i + 10, lunghezza - 8);
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            if (i + 9 > n) break;
            return {Formato::JPEG, be16(d + i + 7), be16(d + i + 5), orientamento};
        }
        i += 2 + lunghezza;
    }
    illeggibile("intestazione JPEG incompleta");
}

Intestazione tiff(const unsigned char* d, size_t n) {
    const bool le = d[0] == 'I';
    auto u16 = [&](size_t o) { return le ? le16(d + o) : be16(d + o); };
    auto u32 = [&](size_t o) { return le ? le32(d + o) : be32(d + o); };
    if (u16(2) != 42) illeggibile("TIFF in formato non supportato");
    const size_t ifd = u32(4);
    if (ifd + 2 > n) illeggibile("intestazione TIFF incompleta");
    const size_t voci = u16(ifd);
    uint64_t w = 0, h = 0;
    for (size_t k = 0; k < voci; ++k) {
        const size_t o = ifd + 2 + k * 12;
        if (o + 12 > n) illeggibile("intestazione TIFF incompleta");
        const uint32_t tag = u16(o), tipo = u16(o + 2);
        const uint64_t valore = tipo == 3 ? u16(o + 8) : tipo == 4 ? u32(o + 8) : 0;
        if (tag == 256) w = valore;
        if (tag == 257) h = valore;
    }
    return {Formato::TIFF, w, h};
}

// libwebp's own reading of the features, on the whole file as the decoder
// gets it: the sizes checked are the ones it will decode.
Intestazione webp(const unsigned char* d, size_t n) {
    WebPBitstreamFeatures f{};
    if (WebPGetFeatures(d, n, &f) != VP8_STATUS_OK) illeggibile("intestazione WebP non valida");
    if (f.has_animation) illeggibile("WebP animato non supportato");
    return {Formato::WEBP, uint64_t(std::max(0, f.width)), uint64_t(std::max(0, f.height))};
}

Intestazione bmp(const unsigned char* d, size_t n) {
    if (n < 26) illeggibile("intestazione BMP incompleta");
    if (le32(d + 14) == 12) return {Formato::BMP, le16(d + 18), le16(d + 20)};
    const int32_t w = static_cast<int32_t>(le32(d + 18)), h = static_cast<int32_t>(le32(d + 22));
    return {Formato::BMP, uint64_t(w < 0 ? -int64_t(w) : w), uint64_t(h < 0 ? -int64_t(h) : h)};
}

// A GIF's logical screen and its first picture, the one read: the blocks are
// walked up to the end of that picture's data, and the decoder is given only
// that much (and the trailer), so the frames after it, however many and large,
// are never decoded.
Intestazione gif(const unsigned char* d, size_t n) {
    if (n < 13) illeggibile("intestazione GIF incompleta");
    uint64_t w = le16(d + 6), h = le16(d + 8);
    size_t i = 13;
    if (d[10] & 0x80) i += 3u << ((d[10] & 7) + 1);  // global colour table
    const auto salta_blocchi = [&] {
        while (i < n && d[i] != 0) i += 1 + size_t(d[i]);
        if (i >= n) illeggibile("dati GIF incompleti");
        ++i;  // the block terminator
    };
    int trasparente = -1;
    while (i < n) {
        const unsigned tipo = d[i];
        if (tipo == 0x21) {  // extension: label, then data sub-blocks
            if (i + 2 > n) break;
            // Graphic control: flags, delay, transparent index.
            if (d[i + 1] == 0xF9 && i + 7 <= n && d[i + 2] == 4) trasparente = (d[i + 3] & 1) ? d[i + 6] : -1;
            i += 2;
            salta_blocchi();
        } else if (tipo == 0x2C) {  // image descriptor
            if (i + 10 > n) break;
            const uint64_t fw = le16(d + i + 5), fh = le16(d + i + 7);
            const unsigned flag = d[i + 9];
            i += 10;
            if (flag & 0x80) i += 3u << ((flag & 7) + 1);  // local colour table
            if (i + 1 > n) break;
            ++i;  // LZW minimum code size
            salta_blocchi();
            // The picture is read at its own size, which may exceed the screen.
            w = std::max(w, fw), h = std::max(h, fh);
            Intestazione t{Formato::GIF, w, h};
            t.fine = i;
            t.trasparente = trasparente;
            return t;
        } else {
            break;  // the trailer, or anything else, before any picture
        }
    }
    illeggibile("GIF senza immagini");
}

std::optional<Formato> formato(const unsigned char* d, size_t n) {
    static const unsigned char FIRMA_PNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(d, FIRMA_PNG, 8) == 0) return Formato::PNG;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Formato::JPEG;
    if (n >= 8 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0)) return Formato::TIFF;
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) return Formato::WEBP;
    if (n >= 14 && d[0] == 'B' && d[1] == 'M') return Formato::BMP;
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return Formato::GIF;
    if (n >= 12 && std::memcmp(d + 4, "ftyp", 4) == 0) return Formato::HEIF;
    return std::nullopt;
}

void controlla_dimensioni(uint64_t w, uint64_t h) {
    if (w == 0 || h == 0) illeggibile("dimensioni nulle");
    if (w > MAX_PIXEL || h > MAX_PIXEL || w * h > MAX_PIXEL)
        illeggibile("immagine troppo grande (" + std::to_string(w) + "x" + std::to_string(h) + " pixel, al massimo " +
                    std::to_string(MAX_PIXEL / 1'000'000) + " milioni)");
}

// libheif, opened at the first HEIC picture: it brings four video codecs
// (HEVC, AV1) whose loading would otherwise slow every start of the program.
constexpr const char* LIBRERIA_HEIF = "libheif.so.1";

struct LibHeif {
    decltype(&heif_context_alloc) context_alloc;
    decltype(&heif_context_free) context_free;
    decltype(&heif_context_set_maximum_image_size_limit) set_maximum_image_size_limit;
    decltype(&heif_context_set_max_decoding_threads) set_max_decoding_threads;
    decltype(&heif_context_read_from_memory_without_copy) read_from_memory_without_copy;
    decltype(&heif_context_get_primary_image_handle) get_primary_image_handle;
    decltype(&heif_image_handle_release) image_handle_release;
    decltype(&heif_image_handle_get_width) image_handle_get_width;
    decltype(&heif_image_handle_get_height) image_handle_get_height;
    decltype(&heif_decode_image) decode_image;
    decltype(&heif_image_release) image_release;
    decltype(&heif_image_get_plane_readonly) image_get_plane_readonly;
    decltype(&heif_image_get_width) image_get_width;
    decltype(&heif_image_get_height) image_get_height;
};

// Null when the library, or one of its functions, is missing.
const LibHeif* libheif() {
    static const std::optional<LibHeif> lib = []() -> std::optional<LibHeif> {
        void* h = ::dlopen(LIBRERIA_HEIF, RTLD_NOW | RTLD_LOCAL);
        if (!h) return std::nullopt;
        LibHeif l{};
        bool tutte = true;
        const auto prendi = [&](auto& f, const char* nome) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(::dlsym(h, nome));
            tutte = tutte && f;
        };
        prendi(l.context_alloc, "heif_context_alloc");
        prendi(l.context_free, "heif_context_free");
        prendi(l.set_maximum_image_size_limit, "heif_context_set_maximum_image_size_limit");
        prendi(l.set_max_decoding_threads, "heif_context_set_max_decoding_threads");
        prendi(l.read_from_memory_without_copy, "heif_context_read_from_memory_without_copy");
        prendi(l.get_primary_image_handle, "heif_context_get_primary_image_handle");
        prendi(l.image_handle_release, "heif_image_handle_release");
        prendi(l.image_handle_get_width, "heif_image_handle_get_width");
        prendi(l.image_handle_get_height, "heif_image_handle_get_height");
        prendi(l.decode_image, "heif_decode_image");
        prendi(l.image_release, "heif_image_release");
        prendi(l.image_get_plane_readonly, "heif_image_get_plane_readonly");
        prendi(l.image_get_width, "heif_image_get_width");
        prendi(l.image_get_height, "heif_image_get_height");
        if (!tutte) return std::nullopt;
        return l;
    }();
    return lib ? &*lib : nullptr;
}

// Longest side of any picture inside a HEIF file, the tiles of a grid
// included, whose sizes the check on the whole picture never sees (libheif's
// own default lets a tile be 32767 x 32767, a gigabyte per plane).
constexpr int LATO_MASSIMO_HEIF = 16384;

ImmagineRgb da_heif(std::string_view dati) {
    const LibHeif* lh = libheif();
    if (!lh) illeggibile("HEIC non leggibile: manca la libreria libheif");
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(lh->context_alloc(), lh->context_free);
    if (!ctx) illeggibile("HEIF: memoria insufficiente");
    lh->set_maximum_image_size_limit(ctx.get(), LATO_MASSIMO_HEIF);
    // Tiles one after another, so that at most one is in memory beside the picture.
    lh->set_max_decoding_threads(ctx.get(), 0);
    heif_error e = lh->read_from_memory_without_copy(ctx.get(), dati.data(), dati.size(), nullptr);
    if (e.code != heif_error_Ok) illeggibile(std::string("HEIF: ") + e.message);
    heif_image_handle* h = nullptr;
    e = lh->get_primary_image_handle(ctx.get(), &h);
    if (e.code != heif_error_Ok) illeggibile(std::string("HEIF: ") + e.message);
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> maniglia(h, lh->image_handle_release);
    controlla_dimensioni(uint64_t(std::max(0, lh->image_handle_get_width(h))),
                         uint64_t(std::max(0, lh->image_handle_get_height(h))));
    heif_image* im = nullptr;
    e = lh->decode_image(h, &im, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    if (e.code != heif_error_Ok) illeggibile(std::string("HEIF: ") + e.message);
    std::unique_ptr<heif_image, void (*)(const heif_image*)> immagine(im, lh->image_release);
    int passo = 0;
    const uint8_t* piano = lh->image_get_plane_readonly(im, heif_channel_interleaved, &passo);
    const int w = lh->image_get_width(im, heif_channel_interleaved);
    const int alt = lh->image_get_height(im, heif_channel_interleaved);
    if (!piano || w <= 0 || alt <= 0) illeggibile("HEIF: nessun dato");
    controlla_dimensioni(uint64_t(w), uint64_t(alt));
    ImmagineRgb out{w, alt, std::vector<uint8_t>(size_t(w) * size_t(alt) * 3)};
    for (int y = 0; y < alt; ++y) std::memcpy(&out.pixel[size_t(y) * size_t(w) * 3], piano + size_t(y) * size_t(passo), size_t(w) * 3);
    return out;
}

// Leptonica's pictures, released with it.
struct LiberaPix {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using Pix = std::unique_ptr<PIX, LiberaPix>;

// Leptonica reports every refusal on standard error as well; here they are
// answered as errors of their own, and the only log is the program's.
void zittisci_leptonica() {
    static std::once_flag fatto;
    std::call_once(fatto, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

// The Exif orientation applied: the picture as it is meant to be seen.
Pix orientato(Pix p, int orientamento) {
    if (orientamento < 2 || orientamento > 8) return p;
    // 5 to 8 turn a quarter clockwise first (8: three quarters), then 5 and 7
    // mirror like 2 and 4.
    static constexpr int QUARTI[9] = {0, 0, 0, 2, 0, 1, 1, 1, 3};
    if (QUARTI[orientamento] != 0) p.reset(pixRotateOrth(p.get(), QUARTI[orientamento]));
    if (p && (orientamento == 2 || orientamento == 5) && !pixFlipLR(p.get(), p.get())) p.reset();
    if (p && (orientamento == 4 || orientamento == 7) && !pixFlipTB(p.get(), p.get())) p.reset();
    if (!p) illeggibile("rotazione non riuscita");
    return p;
}

// Any depth, colour map and channel count to 8-bit RGB; alpha is composed
// over white, so dark text on a transparent background stays readable.
ImmagineRgb da_pix(const Pix& letto, int orientamento) {
    // A colour map first becomes full colour (with its alpha): the depth
    // conversion alone would read a 1-bit picture as black on white.
    Pix p(pixGetColormap(letto.get()) ? pixRemoveColormap(letto.get(), REMOVE_CMAP_WITH_ALPHA)
                                      : pixConvertTo32(letto.get()));
    if (p && pixGetDepth(p.get()) != 32) p.reset(pixConvertTo32(p.get()));
    if (!p) illeggibile("conversione non riuscita");
    p = orientato(std::move(p), orientamento);
    const int w = pixGetWidth(p.get()), h = pixGetHeight(p.get());
    if (w <= 0 || h <= 0) illeggibile("dati dell'immagine danneggiati");
    controlla_dimensioni(uint64_t(w), uint64_t(h));
    const bool alfa = pixGetSpp(p.get()) == 4;
    const l_uint32* dati = pixGetData(p.get());
    const size_t parole = size_t(pixGetWpl(p.get()));
    ImmagineRgb out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
    uint8_t* t = out.pixel.data();
    for (int y = 0; y < h; ++y) {
        const l_uint32* riga = dati + size_t(y) * parole;
        for (int x = 0; x < w; ++x, t += 3) {
            const l_uint32 v = riga[x];
            const unsigned c[3] = {(v >> L_RED_SHIFT) & 0xFF, (v >> L_GREEN_SHIFT) & 0xFF, (v >> L_BLUE_SHIFT) & 0xFF};
            const unsigned a = alfa ? (v >> L_ALPHA_SHIFT) & 0xFF : 255u;
            for (int k = 0; k < 3; ++k) t[k] = uint8_t((c[k] * a + 255u * (255u - a) + 127u) / 255u);
        }
    }
    return out;
}

Pix pix_da_rgb(const ImmagineRgb& img) {
    if (!coerente(img)) illeggibile("immagine vuota o incoerente");
    Pix p(pixCreate(img.larghezza, img.altezza, 32));
    if (!p) illeggibile("memoria insufficiente per l'immagine");
    l_uint32* dati = pixGetData(p.get());
    const size_t parole = size_t(pixGetWpl(p.get()));
    const uint8_t* s = img.pixel.data();
    for (int y = 0; y < img.altezza; ++y) {
        l_uint32* riga = dati + size_t(y) * parole;
        for (int x = 0; x < img.larghezza; ++x, s += 3)
            riga[x] = (l_uint32(s[0]) << L_RED_SHIFT) | (l_uint32(s[1]) << L_GREEN_SHIFT) | (l_uint32(s[2]) << L_BLUE_SHIFT);
    }
    return p;
}

// The bytes Leptonica wrote, in a string, its buffer released.
std::string scritti(l_uint8* dati, size_t n, l_ok esito) {
    std::unique_ptr<l_uint8, void (*)(void*)> buffer(dati, lept_free);
    if (esito != 0 || !dati) illeggibile("codifica non riuscita");
    return std::string(reinterpret_cast<const char*>(dati), n);
}

// BMP with bit fields (16 or 32 bits a pixel, each channel under a mask),
// which graphics programs write for pictures with alpha and Leptonica's
// reader refuses; the rest of BMP goes to Leptonica. Null when the file is
// not of this kind.
Pix bmp_a_maschere(const unsigned char* d, size_t n) {
    if (n < 54) return Pix();
    const uint32_t intestazione = le32(d + 14);
    if (intestazione < 40) return Pix();
    const uint32_t compressione = le32(d + 30), bit = le16(d + 28);
    if ((compressione != 3 && compressione != 6) || (bit != 16 && bit != 32)) return Pix();
    // The masks: inside a longer header, or right after the short one.
    const size_t dove = intestazione >= 52 ? 54 : 14 + intestazione;
    const bool con_alfa = intestazione >= 56 || compressione == 6;
    if (dove + (con_alfa ? 16 : 12) > n) illeggibile("intestazione BMP incompleta");
    const uint32_t maschere[4] = {le32(d + dove), le32(d + dove + 4), le32(d + dove + 8), con_alfa ? le32(d + dove + 12) : 0};
    const int32_t w = static_cast<int32_t>(le32(d + 18)), h_firmato = static_cast<int32_t>(le32(d + 22));
    if (w <= 0 || h_firmato == 0 || h_firmato == INT32_MIN) illeggibile("dimensioni BMP non valide");
    const int h = h_firmato < 0 ? -h_firmato : h_firmato;
    const size_t passo = (size_t(w) * bit + 31) / 32 * 4, inizio = le32(d + 10);
    if (inizio > n || (n - inizio) / passo < size_t(h)) illeggibile("dati BMP incompleti");
    Pix p(pixCreate(w, h, 32));
    if (!p) illeggibile("memoria insufficiente per l'immagine");
    if (maschere[3]) pixSetSpp(p.get(), 4);
    int spostamento[4] = {0, 0, 0, 0};
    uint64_t massimo[4] = {0, 0, 0, 0};  // a channel's largest value; 0 for no channel
    for (int k = 0; k < 4; ++k) {
        if (!maschere[k]) continue;
        spostamento[k] = __builtin_ctz(maschere[k]);
        massimo[k] = maschere[k] >> spostamento[k];
        if (massimo[k] & (massimo[k] + 1)) illeggibile("maschere BMP non valide");
    }
    l_uint32* dati = pixGetData(p.get());
    const size_t parole = size_t(pixGetWpl(p.get()));
    for (int y = 0; y < h; ++y) {
        // Rows bottom to top unless the height is negative.
        const unsigned char* riga = d + inizio + passo * size_t(h_firmato < 0 ? y : h - 1 - y);
        l_uint32* t = dati + size_t(y) * parole;
        for (int x = 0; x < w; ++x) {
            const uint32_t v = bit == 32 ? le32(riga + size_t(x) * 4) : le16(riga + size_t(x) * 2);
            uint32_t c[4];
            for (int k = 0; k < 4; ++k)
                c[k] = massimo[k] ? uint32_t((uint64_t((v & maschere[k]) >> spostamento[k]) * 255u + massimo[k] / 2) / massimo[k])
                                  : (k == 3 ? 255u : 0u);
            t[x] = (c[0] << L_RED_SHIFT) | (c[1] << L_GREEN_SHIFT) | (c[2] << L_BLUE_SHIFT) | (c[3] << L_ALPHA_SHIFT);
        }
    }
    return p;
}

// Each format to its own reader, so that the one checked is the one decoded.
Pix leggi(const Intestazione& t, const unsigned char* d, size_t n) {
    switch (t.formato) {
        case Formato::PNG: return Pix(pixReadMemPng(d, n));
        case Formato::JPEG: {
            l_int32 avvisi = 0;
            return Pix(pixReadMemJpeg(d, n, 0, 1, &avvisi, 0));
        }
        case Formato::TIFF: return Pix(pixReadMemTiff(d, n, 0));  // the first page
        case Formato::WEBP: return Pix(pixReadMemWebP(d, n));
        case Formato::BMP:
            if (Pix p = bmp_a_maschere(d, n)) return p;
            return Pix(pixReadMemBmp(d, n));
        case Formato::GIF: {
            std::string primo(reinterpret_cast<const char*>(d), t.fine);
            primo.push_back(';');  // the trailer, right after the first picture
            return Pix(pixReadMemGif(reinterpret_cast<const l_uint8*>(primo.data()), primo.size()));
        }
        case Formato::HEIF: break;
    }
    return Pix();
}
}  // namespace

ImmagineRgb decodifica_immagine(std::string_view dati) {
    const auto* d = reinterpret_cast<const unsigned char*>(dati.data());
    const size_t n = dati.size();
    const std::optional<Formato> f = formato(d, n);
    if (!f) illeggibile("formato non riconosciuto");
    if (*f == Formato::HEIF) return da_heif(dati);
    Intestazione t{};
    switch (*f) {
        case Formato::PNG: t = png(d, n); break;
        case Formato::JPEG: t = jpeg(d, n); break;
        case Formato::TIFF: t = tiff(d, n); break;
        case Formato::WEBP: t = webp(d, n); break;
        case Formato::BMP: t = bmp(d, n); break;
        case Formato::GIF: t = gif(d, n); break;
        case Formato::HEIF: break;
    }
    controlla_dimensioni(t.larghezza, t.altezza);
    zittisci_leptonica();
    const Pix letto = leggi(t, d, n);
    if (!letto) illeggibile("dati dell'immagine danneggiati");
    // The GIF reader keeps the colour map as it is: the transparent entry
    // becomes white, as transparency does in every other format.
    if (PIXCMAP* mappa = pixGetColormap(letto.get()); mappa && t.trasparente >= 0 && t.trasparente < pixcmapGetCount(mappa))
        pixcmapResetColor(mappa, t.trasparente, 255, 255, 255);
    controlla_dimensioni(uint64_t(std::max(0, pixGetWidth(letto.get()))), uint64_t(std::max(0, pixGetHeight(letto.get()))));
    return da_pix(letto, t.orientamento);
}

std::string codifica_png(const ImmagineRgb& img) {
    zittisci_leptonica();
    const Pix p = pix_da_rgb(img);
    // Images handed from one part of the program to another: speed over size.
    pixSetZlibCompression(p.get(), 1);
    l_uint8* dati = nullptr;
    size_t n = 0;
    const l_ok esito = pixWriteMemPng(&dati, &n, p.get(), 0.0f);
    return scritti(dati, n, esito);
}

std::string codifica_jpeg(const ImmagineRgb& img, int qualita) {
    zittisci_leptonica();
    const Pix p = pix_da_rgb(img);
    l_uint8* dati = nullptr;
    size_t n = 0;
    const l_ok esito = pixWriteMemJpeg(&dati, &n, p.get(), std::clamp(qualita, 1, 100), 0);
    return scritti(dati, n, esito);
}

}  // namespace velisca::ocr
