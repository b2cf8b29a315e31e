// Image decoding: formats, transparency, and pictures refused from their
// header before they are decoded.
#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr/ocr.h"

namespace velisca::ocr {
namespace {

std::string fixture(const char* nome) { return leggi_file(std::string(VELISCA_SORGENTI) + "/tests/dati/" + nome); }

std::string codifica_cv(const cv::Mat& m, const char* estensione) {
    std::vector<uint8_t> buf;
    EXPECT_TRUE(cv::imencode(estensione, m, buf)) << estensione;
    return std::string(buf.begin(), buf.end());
}

uint8_t px(const ImmagineRgb& img, int x, int y, int c) { return img.pixel[(size_t(y) * size_t(img.larghezza) + size_t(x)) * 3 + size_t(c)]; }

TEST(Decodifica, FormatiInRgb) {
    // Blue-ish BGR pixel (200, 100, 50) must come out as RGB (50, 100, 200).
    cv::Mat m(30, 40, CV_8UC3, cv::Scalar(200, 100, 50));
    for (const char* est : {".png", ".tiff", ".webp", ".bmp"}) {
        const ImmagineRgb img = decodifica_immagine(codifica_cv(m, est));
        ASSERT_EQ(img.larghezza, 40) << est;
        ASSERT_EQ(img.altezza, 30) << est;
        EXPECT_NEAR(px(img, 5, 5, 0), 50, 3) << est;
        EXPECT_NEAR(px(img, 5, 5, 2), 200, 3) << est;
    }
    const ImmagineRgb fisso = decodifica_immagine(fixture("testo_italiano.png"));
    EXPECT_EQ(fisso.larghezza, 1500);
    EXPECT_EQ(fisso.altezza, 260);
    const ImmagineRgb jpeg = decodifica_immagine(codifica_jpeg(fisso, 70));
    EXPECT_EQ(jpeg.larghezza, 1500);
    EXPECT_EQ(px(jpeg, 0, 0, 1), 255);
    const ImmagineRgb png = decodifica_immagine(codifica_png(fisso));
    EXPECT_EQ(png.pixel, fisso.pixel);
}

TEST(Decodifica, TrasparenteSuBianco) {
    // Black text on a fully transparent black background must stay readable.
    cv::Mat m(20, 20, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    cv::rectangle(m, cv::Rect(5, 5, 5, 5), cv::Scalar(0, 0, 0, 255), cv::FILLED);
    const ImmagineRgb img = decodifica_immagine(codifica_cv(m, ".png"));
    EXPECT_EQ(px(img, 0, 0, 0), 255);
    EXPECT_EQ(px(img, 7, 7, 0), 0);
    cv::Mat sedici(10, 10, CV_16UC1, cv::Scalar(65535));
    EXPECT_EQ(px(decodifica_immagine(codifica_cv(sedici, ".png")), 3, 3, 1), 255);
}

// A HEIC (HEVC) picture of w x h pixels in one colour, made with libheif.
std::string heic(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    heif_context* ctx = heif_context_alloc();
    heif_image* img = nullptr;
    heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, w, h, 8);
    int passo = 0;
    uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &passo);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * passo + x * 3] = r, p[y * passo + x * 3 + 1] = g, p[y * passo + x * 3 + 2] = b;
    heif_encoder* enc = nullptr;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code != heif_error_Ok) {
        heif_image_release(img);
        heif_context_free(ctx);
        return std::string();
    }
    heif_encoder_set_lossy_quality(enc, 95);
    heif_context_encode_image(ctx, img, enc, nullptr, nullptr);
    heif_encoder_release(enc);
    heif_image_release(img);
    std::string out;
    heif_writer scrittore{1, [](heif_context*, const void* d, size_t n, void* u) {
                              static_cast<std::string*>(u)->append(static_cast<const char*>(d), n);
                              return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                          }};
    heif_context_write(ctx, &scrittore, &out);
    heif_context_free(ctx);
    return out;
}

TEST(Decodifica, Heic) {
    const std::string dati = heic(64, 48, 200, 40, 40);
    if (dati.empty()) GTEST_SKIP() << "libheif senza codificatore HEVC: nessun HEIC da leggere";
    const ImmagineRgb img = decodifica_immagine(dati);
    EXPECT_EQ(img.larghezza, 64);
    EXPECT_EQ(img.altezza, 48);
    EXPECT_NEAR(px(img, 30, 20, 0), 200, 12);
    EXPECT_NEAR(px(img, 30, 20, 2), 40, 12);
    EXPECT_THROW(decodifica_immagine(dati.substr(0, dati.size() / 2)), ImmagineNonValida);
}

std::string png_dichiarato(uint32_t w, uint32_t h) {
    std::string s("\x89PNG\r\n\x1a\n", 8);
    s += std::string("\0\0\0\x0dIHDR", 8);
    for (uint32_t v : {w, h})
        for (int k = 3; k >= 0; --k) s.push_back(char((v >> (8 * k)) & 0xFF));
    s += std::string("\x08\x02\0\0\0\0\0\0\0", 9);  // 8-bit RGB, then a CRC nobody reads
    s += std::string("\0\0\0\0IDAT\0\0\0\0\0\0\0\0IEND\xae\x42\x60\x82", 24);
    return s;
}

std::string jpeg_dichiarato(uint16_t w, uint16_t h) {
    std::string s("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
    s.push_back(char(h >> 8)), s.push_back(char(h & 0xFF)), s.push_back(char(w >> 8)), s.push_back(char(w & 0xFF));
    s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xFF\xD9", 12);
    return s;
}

std::string webp_dichiarato(uint32_t w, uint32_t h) {
    std::string s = "RIFF";
    s += std::string("\x40\0\0\0", 4);
    s += "WEBPVP8X";
    s += std::string("\x0a\0\0\0\0\0\0\0", 8);
    for (uint32_t v : {w - 1, h - 1})
        for (int k = 0; k < 3; ++k) s.push_back(char((v >> (8 * k)) & 0xFF));
    s += std::string(16, '\0');
    return s;
}

std::string bmp_dichiarato(int32_t w, int32_t h) {
    std::string s = "BM";
    s += std::string(12, '\0');
    s += std::string("\x28\0\0\0", 4);
    for (int32_t v : {w, h})
        for (int k = 0; k < 4; ++k) s.push_back(char((uint32_t(v) >> (8 * k)) & 0xFF));
    s += std::string(40, '\0');
    return s;
}

TEST(Decodifica, ImmaginiEnormiRifiutateDallIntestazione) {
    const std::pair<const char*, std::string> casi[] = {
        {"png", png_dichiarato(20000, 20000)},
        {"jpeg", jpeg_dichiarato(20000, 20000)},
        {"webp", webp_dichiarato(16000, 16000)},
        {"bmp", bmp_dichiarato(20000, -20000)},
        {"png lunga", png_dichiarato(100'000'001, 1)},
    };
    for (const auto& [nome, dati] : casi) {
        ASSERT_LT(dati.size(), 200u);
        try {
            decodifica_immagine(dati);
            ADD_FAILURE() << nome << ": accettata";
        } catch (const ImmagineNonValida& e) {
            EXPECT_NE(std::string(e.what()).find("troppo grande"), std::string::npos) << nome << ": " << e.what();
        }
        EXPECT_TRUE(codici(dati).empty()) << nome;
    }
}

TEST(Decodifica, DatiNonValidi) {
    const std::string png = fixture("testo_italiano.png");
    const std::string casi[] = {
        std::string(),
        "testo qualunque",
        std::string("\x89PNG\r\n\x1a\n", 8),
        png.substr(0, 60),
        png_dichiarato(0, 10),
        jpeg_dichiarato(640, 480),             // a frame header and nothing to decode
        std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16),  // HEIF brand without boxes
        "GIF89a\x01\x00\x01\x00",              // a format the decoder is never offered
    };
    for (const std::string& dati : casi) {
        EXPECT_THROW(decodifica_immagine(dati), ImmagineNonValida) << dati.size();
    }
    // Still works afterwards.
    EXPECT_EQ(decodifica_immagine(png).larghezza, 1500);
}

}  // namespace
}  // namespace velisca::ocr
