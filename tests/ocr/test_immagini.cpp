// Image decoding: every format from files made by another program
// (ImageMagick), transparency, orientation, and pictures refused from their
// header before they are decoded.
#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "ocr/ocr.h"

namespace velisca::ocr {
namespace {

namespace fs = std::filesystem;

std::string fixture(const char* nome) { return leggi_file(std::string(VELISCA_SORGENTI) + "/tests/dati/" + nome); }

uint8_t px(const ImmagineRgb& img, int x, int y, int c) { return img.pixel[(size_t(y) * size_t(img.larghezza) + size_t(x)) * 3 + size_t(c)]; }

// A folder of the test's own for ImageMagick's files.
class Cartella {
public:
    Cartella() : p_(fs::temp_directory_path() / ("velisca-immagini-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(p_);
    }
    ~Cartella() {
        std::error_code ec;
        fs::remove_all(p_, ec);
    }
    const fs::path& operator()() const { return p_; }

private:
    fs::path p_;
};

bool imagemagick() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// `convert ARGOMENTI USCITA` in `c`; the bytes written.
std::string converti(const Cartella& c, const std::string& argomenti, const std::string& uscita) {
    const std::string comando = "cd '" + c().string() + "' && convert " + argomenti + " '" + uscita + "' 2>/dev/null";
    EXPECT_EQ(std::system(comando.c_str()), 0) << comando;
    // "PNG32:a.png" asks for a kind of PNG and writes a.png.
    const size_t due_punti = uscita.find(':');
    return leggi_file(c() / (due_punti == std::string::npos ? uscita : uscita.substr(due_punti + 1)));
}

// 40 x 30: the left 20 columns RGB (50, 100, 200), the rest white.
constexpr const char* DUE_METÀ = "-size 40x30 xc:white -fill 'rgb(50,100,200)' -draw 'rectangle 0,0 19,29'";

TEST(Decodifica, OgniFormatoInRgb) {
    if (!imagemagick()) GTEST_SKIP() << "ImageMagick mancante";
    Cartella c;
    const std::pair<const char*, int> casi[] = {
        // file name (its ending picks the format), tolerance
        {"a.png", 0}, {"a.jpg", 12}, {"a.tiff", 0}, {"a.webp", 0}, {"a.gif", 0},
        {"a.bmp", 0},         // 32 bits with bit fields
        {"BMP3:a3.bmp", 0},   // 8 bits with a colour table
        {"BMP3:a24.bmp", 0},  // 24 bits (-type TrueColor below)
        {"PNG8:a8.png", 0}, {"a.ppm", -1},  // PNM: a format that is never decoded
    };
    for (const auto& [uscita, tolleranza] : casi) {
        SCOPED_TRACE(uscita);
        const std::string u = uscita;
        const std::string opzioni = u == "a.webp" ? " -define webp:lossless=true" : u == "BMP3:a24.bmp" ? " -type TrueColor" : "";
        const std::string dati = converti(c, std::string(DUE_METÀ) + opzioni, uscita);
        if (tolleranza < 0) {
            EXPECT_THROW(decodifica_immagine(dati), ImmagineNonValida) << uscita;
            continue;
        }
        const ImmagineRgb img = decodifica_immagine(dati);
        ASSERT_EQ(img.larghezza, 40) << uscita;
        ASSERT_EQ(img.altezza, 30) << uscita;
        ASSERT_EQ(img.pixel.size(), 40u * 30u * 3u) << uscita;
        EXPECT_NEAR(px(img, 5, 5, 0), 50, tolleranza) << uscita;
        EXPECT_NEAR(px(img, 5, 5, 1), 100, tolleranza) << uscita;
        EXPECT_NEAR(px(img, 5, 25, 2), 200, tolleranza) << uscita;
        EXPECT_NEAR(px(img, 35, 15, 0), 255, tolleranza) << uscita;
    }
}

TEST(Decodifica, TiffEGifMultipliDannoLaPrimaPagina) {
    if (!imagemagick()) GTEST_SKIP() << "ImageMagick mancante";
    Cartella c;
    for (const char* uscita : {"pagine.tiff", "fotogrammi.gif"}) {
        // First a red 30 x 20 page, then a larger blue one.
        const std::string dati = converti(c, "-size 30x20 xc:red -size 50x40 xc:blue", uscita);
        const ImmagineRgb img = decodifica_immagine(dati);
        EXPECT_EQ(img.larghezza, 30) << uscita;
        EXPECT_EQ(img.altezza, 20) << uscita;
        EXPECT_EQ(px(img, 10, 10, 0), 255) << uscita;
        EXPECT_EQ(px(img, 10, 10, 2), 0) << uscita;
    }
}

TEST(Decodifica, CodificaEDecodificaDelProgramma) {
    const ImmagineRgb fisso = decodifica_immagine(fixture("testo_italiano.png"));
    EXPECT_EQ(fisso.larghezza, 1500);
    EXPECT_EQ(fisso.altezza, 260);
    const ImmagineRgb png = decodifica_immagine(codifica_png(fisso));
    EXPECT_EQ(png.pixel, fisso.pixel);
    const std::string jpeg = codifica_jpeg(fisso, 70);
    EXPECT_LT(jpeg.size(), fisso.pixel.size() / 10);
    const ImmagineRgb letto = decodifica_immagine(jpeg);
    EXPECT_EQ(letto.larghezza, 1500);
    EXPECT_EQ(px(letto, 0, 0, 1), 255);
    // A coloured pixel keeps its channels in order through both encoders.
    ImmagineRgb colore{8, 8, std::vector<uint8_t>(8 * 8 * 3)};
    for (size_t i = 0; i < colore.pixel.size(); i += 3) colore.pixel[i] = 200, colore.pixel[i + 1] = 40, colore.pixel[i + 2] = 10;
    const ImmagineRgb da_jpeg = decodifica_immagine(codifica_jpeg(colore, 95));
    EXPECT_NEAR(px(da_jpeg, 4, 4, 0), 200, 8);
    EXPECT_NEAR(px(da_jpeg, 4, 4, 2), 10, 8);
    EXPECT_EQ(decodifica_immagine(codifica_png(colore)).pixel, colore.pixel);
    EXPECT_THROW(codifica_png(ImmagineRgb{}), ImmagineNonValida);
    EXPECT_THROW(codifica_jpeg(ImmagineRgb{4, 4, std::vector<uint8_t>(5)}, 70), ImmagineNonValida);
}

TEST(Decodifica, TrasparenteSuBianco) {
    if (!imagemagick()) GTEST_SKIP() << "ImageMagick mancante";
    Cartella c;
    // Black text on a fully transparent black background must stay readable,
    // whatever way the file carries its transparency.
    const char* figura = "-size 20x20 xc:none -fill black -draw 'rectangle 5,5 9,9'";
    for (const char* uscita : {"PNG32:rgba.png", "PNG8:tavolozza.png", "a.gif", "a.webp", "a.tiff", "a.bmp"}) {
        SCOPED_TRACE(uscita);
        const ImmagineRgb img = decodifica_immagine(converti(c, figura + std::string(" -depth 8"), uscita));
        ASSERT_EQ(img.larghezza, 20) << uscita;
        EXPECT_EQ(px(img, 0, 0, 0), 255) << uscita;
        EXPECT_EQ(px(img, 15, 15, 2), 255) << uscita;
        EXPECT_LE(px(img, 7, 7, 0), 10) << uscita;
    }
    // Grey with alpha, half transparent: half way to white.
    const ImmagineRgb grigio =
        decodifica_immagine(converti(c, "-size 10x10 xc:'graya(0,0.5)' -define png:color-type=4", "PNG:ga.png"));
    EXPECT_NEAR(px(grigio, 3, 3, 1), 128, 2);
    // 16 bits per channel: full white stays white.
    const ImmagineRgb sedici = decodifica_immagine(converti(c, "-size 10x10 xc:white -depth 16", "PNG48:sedici.png"));
    EXPECT_EQ(px(sedici, 3, 3, 1), 255);
}

// A JPEG with an Exif block giving `orientamento`, right after its start marker.
std::string con_orientamento(const std::string& jpeg, uint16_t orientamento) {
    std::string exif("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
    exif += char(orientamento >> 8), exif += char(orientamento & 0xFF), exif += std::string("\0\0\0\0\0\0", 6);
    const size_t lunghezza = exif.size() + 2;
    std::string app1 = "\xFF\xE1";
    app1 += char(lunghezza >> 8), app1 += char(lunghezza & 0xFF);
    return jpeg.substr(0, 2) + app1 + exif + jpeg.substr(2);
}

TEST(Decodifica, JpegGiratoComeDiceLExif) {
    // 40 x 20, black in the 10 x 10 top-left corner: where that corner goes
    // for each orientation.
    ImmagineRgb img{40, 20, std::vector<uint8_t>(40 * 20 * 3, 255)};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) std::fill_n(&img.pixel[(size_t(y) * 40 + size_t(x)) * 3], 3, uint8_t(0));
    const std::string jpeg = codifica_jpeg(img, 95);
    struct Caso {
        int orientamento, larghezza, altezza, x, y;  // size as seen, a pixel of the black corner
    };
    const Caso casi[] = {
        {1, 40, 20, 3, 3},   {2, 40, 20, 36, 3},  {3, 40, 20, 36, 16}, {4, 40, 20, 3, 16},
        {5, 20, 40, 3, 3},   {6, 20, 40, 16, 3},  {7, 20, 40, 16, 36}, {8, 20, 40, 3, 36},
        {9, 40, 20, 3, 3},  // not an orientation: as stored
    };
    for (const Caso& k : casi) {
        const ImmagineRgb letto = decodifica_immagine(con_orientamento(jpeg, uint16_t(k.orientamento)));
        ASSERT_EQ(letto.larghezza, k.larghezza) << k.orientamento;
        ASSERT_EQ(letto.altezza, k.altezza) << k.orientamento;
        EXPECT_LT(px(letto, k.x, k.y, 0), 40) << k.orientamento;
        // The opposite corner stays white.
        EXPECT_GT(px(letto, k.larghezza - 1 - k.x, k.altezza - 1 - k.y, 0), 215) << k.orientamento;
    }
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

// A GIF of a `sw` x `sh` screen whose first picture declares `w` x `h`.
std::string gif_dichiarato(uint16_t sw, uint16_t sh, uint16_t w, uint16_t h) {
    std::string s = "GIF89a";
    const auto le = [&](uint16_t v) { s.push_back(char(v & 0xFF)), s.push_back(char(v >> 8)); };
    le(sw), le(sh);
    s += std::string("\x80\0\0", 3) + std::string(6, '\0');  // two-colour global table
    s.push_back(',');
    le(0), le(0), le(w), le(h);
    s += std::string("\0\x02\x02\x4c\x01\0;", 7);  // one small LZW block, then the trailer
    return s;
}

std::string tiff_dichiarato(uint32_t w, uint32_t h) {
    std::string s("II*\0\x08\0\0\0\x02\0", 10);
    for (const auto& [tag, v] : {std::pair<uint16_t, uint32_t>{256, w}, {257, h}}) {
        s += char(tag & 0xFF), s += char(tag >> 8), s += std::string("\x04\0\x01\0\0\0", 6);
        for (int k = 0; k < 4; ++k) s.push_back(char((v >> (8 * k)) & 0xFF));
    }
    s += std::string(4, '\0');
    return s;
}

TEST(Decodifica, ImmaginiEnormiRifiutateDallIntestazione) {
    const std::pair<const char*, std::string> casi[] = {
        {"png", png_dichiarato(20000, 20000)},
        {"jpeg", jpeg_dichiarato(20000, 20000)},
        {"webp", webp_dichiarato(16000, 16000)},
        {"bmp", bmp_dichiarato(20000, -20000)},
        {"png lunga", png_dichiarato(100'000'001, 1)},
        {"gif", gif_dichiarato(65535, 65535, 1, 1)},
        {"gif, picture larger than its screen", gif_dichiarato(1, 1, 65000, 65000)},
        {"tiff", tiff_dichiarato(12000, 9000)},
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
        "GIF89a\x01\x00\x01\x00",              // a screen and no picture
        gif_dichiarato(4, 4, 4, 4).substr(0, 24),  // cut inside the picture's data
        std::string("P6\n4 4\n255\n") + std::string(48, 'x'),  // a format the decoder is never offered
        tiff_dichiarato(640, 480),             // a directory and no pixels
        std::string("RIFF\x10\0\0\0WEBPVP8 ", 16),  // WebP cut after its first chunk's name
    };
    for (const std::string& dati : casi) {
        EXPECT_THROW(decodifica_immagine(dati), ImmagineNonValida) << dati.size();
    }
    // Files cut short, each made whole by another program first.
    if (imagemagick()) {
        Cartella c;
        for (const char* uscita : {"a.png", "a.gif", "a.webp", "a.tiff", "a.bmp"}) {
            const std::string intero = converti(c, "-size 300x200 plasma:fractal", uscita);
            ASSERT_EQ(decodifica_immagine(intero).larghezza, 300) << uscita;
            EXPECT_THROW(decodifica_immagine(intero.substr(0, intero.size() / 2)), ImmagineNonValida) << uscita;
        }
    }
    // Still works afterwards.
    EXPECT_EQ(decodifica_immagine(png).larghezza, 1500);
}

}  // namespace
}  // namespace velisca::ocr
