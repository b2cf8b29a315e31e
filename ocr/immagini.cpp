// Decoding and encoding images. The format is recognised from the file's
// signature and the picture's size read from its header before anything is
// decoded, so a tiny file that declares a gigantic picture is refused cheaply;
// formats other than the few listed never reach a decoder.
#include <libheif/heif.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "ocr/interno.h"

namespace velisca::ocr {

namespace {

enum class Formato { PNG, JPEG, TIFF, WEBP, BMP, HEIF };

struct Intestazione {
    Formato formato;
    uint64_t larghezza;
    uint64_t altezza;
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

Intestazione jpeg(const unsigned char* d, size_t n) {
    size_t i = 2;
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
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            if (i + 9 > n) break;
            return {Formato::JPEG, be16(d + i + 7), be16(d + i + 5)};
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

// OpenCV hands a file to its WebP reader only when libwebp reads the
// features from its first 32 bytes; any other RIFF/WEBP file goes on to its
// other readers (a DICOM one among them, which allocates whatever a header
// declares). So the same test decides here, and its sizes are the ones checked.
constexpr size_t FIRMA_WEBP = 32;

Intestazione webp(const unsigned char* d, size_t n) {
    if (n < FIRMA_WEBP) illeggibile("intestazione WebP incompleta");
    WebPBitstreamFeatures f{};
    if (WebPGetFeatures(d, FIRMA_WEBP, &f) != VP8_STATUS_OK) illeggibile("intestazione WebP non valida");
    return {Formato::WEBP, uint64_t(std::max(0, f.width)), uint64_t(std::max(0, f.height))};
}

Intestazione bmp(const unsigned char* d, size_t n) {
    if (n < 26) illeggibile("intestazione BMP incompleta");
    if (le32(d + 14) == 12) return {Formato::BMP, le16(d + 18), le16(d + 20)};
    const int32_t w = static_cast<int32_t>(le32(d + 18)), h = static_cast<int32_t>(le32(d + 22));
    return {Formato::BMP, uint64_t(w < 0 ? -int64_t(w) : w), uint64_t(h < 0 ? -int64_t(h) : h)};
}

std::optional<Formato> formato(const unsigned char* d, size_t n) {
    static const unsigned char FIRMA_PNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(d, FIRMA_PNG, 8) == 0) return Formato::PNG;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Formato::JPEG;
    if (n >= 8 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0)) return Formato::TIFF;
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) return Formato::WEBP;
    if (n >= 14 && d[0] == 'B' && d[1] == 'M') return Formato::BMP;
    if (n >= 12 && std::memcmp(d + 4, "ftyp", 4) == 0) return Formato::HEIF;
    return std::nullopt;
}

void controlla_dimensioni(uint64_t w, uint64_t h) {
    if (w == 0 || h == 0) illeggibile("dimensioni nulle");
    if (w > MAX_PIXEL || h > MAX_PIXEL || w * h > MAX_PIXEL)
        illeggibile("immagine troppo grande (" + std::to_string(w) + "x" + std::to_string(h) + " pixel, al massimo " +
                    std::to_string(MAX_PIXEL / 1'000'000) + " milioni)");
}

// Longest side of any picture inside a HEIF file, the tiles of a grid
// included, whose sizes the check on the whole picture never sees (libheif's
// own default lets a tile be 32767 x 32767, a gigabyte per plane).
constexpr int LATO_MASSIMO_HEIF = 16384;

ImmagineRgb da_heif(std::string_view dati) {
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
    if (!ctx) illeggibile("HEIF: memoria insufficiente");
    heif_context_set_maximum_image_size_limit(ctx.get(), LATO_MASSIMO_HEIF);
    // Tiles one after another, so that at most one is in memory beside the picture.
    heif_context_set_max_decoding_threads(ctx.get(), 0);
    heif_error e = heif_context_read_from_memory_without_copy(ctx.get(), dati.data(), dati.size(), nullptr);
    if (e.code != heif_error_Ok) illeggibile(std::string("HEIF: ") + e.message);
    heif_image_handle* h = nullptr;
    e = heif_context_get_primary_image_handle(ctx.get(), &h);
    if (e.code != heif_error_Ok) illeggibile(std::string("HEIF: ") + e.message);
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> maniglia(h, heif_image_handle_release);
    controlla_dimensioni(uint64_t(std::max(0, heif_image_handle_get_width(h))),
                         uint64_t(std::max(0, heif_image_handle_get_height(h))));
    heif_image* im = nullptr;
    e = heif_decode_image(h, &im, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    if (e.code != heif_error_Ok) illeggibile(std::string("HEIF: ") + e.message);
    std::unique_ptr<heif_image, void (*)(const heif_image*)> immagine(im, heif_image_release);
    int passo = 0;
    const uint8_t* piano = heif_image_get_plane_readonly(im, heif_channel_interleaved, &passo);
    const int w = heif_image_get_width(im, heif_channel_interleaved);
    const int alt = heif_image_get_height(im, heif_channel_interleaved);
    if (!piano || w <= 0 || alt <= 0) illeggibile("HEIF: nessun dato");
    controlla_dimensioni(uint64_t(w), uint64_t(alt));
    ImmagineRgb out{w, alt, std::vector<uint8_t>(size_t(w) * size_t(alt) * 3)};
    for (int y = 0; y < alt; ++y) std::memcpy(&out.pixel[size_t(y) * size_t(w) * 3], piano + size_t(y) * size_t(passo), size_t(w) * 3);
    return out;
}

// Any depth and channel count to 8-bit RGB; alpha is composed over white, so
// dark text on a transparent background stays readable.
ImmagineRgb da_mat(const cv::Mat& m) {
    cv::Mat otto;
    if (m.depth() == CV_8U) {
        otto = m;
    } else if (m.depth() == CV_16U) {
        m.convertTo(otto, CV_8U, 1.0 / 257.0);
    } else if (m.depth() == CV_32F || m.depth() == CV_64F) {
        m.convertTo(otto, CV_8U, 255.0);
    } else {
        m.convertTo(otto, CV_8U);
    }
    cv::Mat rgb;
    switch (otto.channels()) {
        case 1: cv::cvtColor(otto, rgb, cv::COLOR_GRAY2RGB); break;
        case 3: cv::cvtColor(otto, rgb, cv::COLOR_BGR2RGB); break;
        case 4: {
            cv::Mat bgra = otto;
            rgb.create(bgra.rows, bgra.cols, CV_8UC3);
            for (int y = 0; y < bgra.rows; ++y) {
                const uint8_t* s = bgra.ptr<uint8_t>(y);
                uint8_t* t = rgb.ptr<uint8_t>(y);
                for (int x = 0; x < bgra.cols; ++x, s += 4, t += 3) {
                    const unsigned a = s[3];
                    for (int c = 0; c < 3; ++c) t[c] = uint8_t((s[2 - c] * a + 255u * (255u - a) + 127u) / 255u);
                }
            }
            break;
        }
        default: illeggibile("numero di canali non supportato");
    }
    ImmagineRgb out{rgb.cols, rgb.rows, {}};
    out.pixel.resize(size_t(rgb.cols) * size_t(rgb.rows) * 3);
    for (int y = 0; y < rgb.rows; ++y)
        std::memcpy(&out.pixel[size_t(y) * size_t(rgb.cols) * 3], rgb.ptr<uint8_t>(y), size_t(rgb.cols) * 3);
    return out;
}

cv::Mat mat_bgr(const ImmagineRgb& img) {
    if (img.larghezza <= 0 || img.altezza <= 0 ||
        img.pixel.size() != size_t(img.larghezza) * size_t(img.altezza) * 3)
        illeggibile("immagine vuota o incoerente");
    const cv::Mat rgb(img.altezza, img.larghezza, CV_8UC3, const_cast<uint8_t*>(img.pixel.data()));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

std::string codifica(const ImmagineRgb& img, const char* estensione, const std::vector<int>& parametri) {
    try {
        std::vector<uint8_t> buf;
        if (!cv::imencode(estensione, mat_bgr(img), buf, parametri)) illeggibile("codifica non riuscita");
        return std::string(buf.begin(), buf.end());
    } catch (const cv::Exception& e) {
        illeggibile(std::string("codifica non riuscita: ") + e.what());
    }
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
        case Formato::HEIF: break;
    }
    controlla_dimensioni(t.larghezza, t.altezza);
    cv::Mat m;
    try {
        const cv::Mat buf(1, static_cast<int>(n), CV_8U, const_cast<unsigned char*>(d));
        // JPEG has no transparency but may carry an orientation, which
        // IMREAD_COLOR applies; the others are read as they are to keep alpha.
        m = cv::imdecode(buf, *f == Formato::JPEG ? cv::IMREAD_COLOR : cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& e) {
        illeggibile(std::string("decodifica non riuscita: ") + e.what());
    }
    if (m.empty() || m.cols <= 0 || m.rows <= 0) illeggibile("dati dell'immagine danneggiati");
    controlla_dimensioni(uint64_t(m.cols), uint64_t(m.rows));
    try {
        return da_mat(m);
    } catch (const cv::Exception& e) {
        illeggibile(std::string("conversione non riuscita: ") + e.what());
    }
}

std::string codifica_png(const ImmagineRgb& img) {
    // Images handed from one part of the program to another: speed over size.
    return codifica(img, ".png", {cv::IMWRITE_PNG_COMPRESSION, 1});
}

std::string codifica_jpeg(const ImmagineRgb& img, int qualita) {
    return codifica(img, ".jpg", {cv::IMWRITE_JPEG_QUALITY, qualita});
}

cv::Mat bgr_da_rgb(const ImmagineRgb& img) { return mat_bgr(img); }

}  // namespace velisca::ocr
