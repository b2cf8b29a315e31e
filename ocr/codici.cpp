// QR codes and barcodes, with OpenCV. Reading codes never fails: what cannot
// be read is left out.
//
// QR codes: QRCodeDetector finds every code and its corners; the text of each
// is decoded by the WeChat decoder on the code's own region, because
// QRCodeDetector's decoder needs the quirc library, which OpenCV builds (such
// as Debian's) may leave out. Barcodes: the contrib BarcodeDetector.
#include <opencv2/barcode.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/wechat_qrcode.hpp>

#include <algorithm>
#include <cmath>

#include "ocr/interno.h"

namespace velisca::ocr {

namespace {

// Corner sets of a detector's answer, four points each, whatever the layout
// (N x 4 of 2-channel floats, or one flat list).
std::vector<std::vector<std::array<double, 2>>> gruppi_di_punti(const cv::Mat& m) {
    std::vector<std::vector<std::array<double, 2>>> out;
    if (m.empty() || m.channels() > 2 || (m.channels() == 1 && m.total() % 2 != 0)) return out;
    cv::Mat f;
    m.clone().reshape(2, 1).convertTo(f, CV_32FC2);  // one continuous row of points
    const auto* p = f.ptr<cv::Vec2f>(0);
    const size_t n = f.total() / 4;
    for (size_t i = 0; i < n; ++i) {
        std::vector<std::array<double, 2>> g;
        for (size_t k = 0; k < 4; ++k) g.push_back({double(p[i * 4 + k][0]), double(p[i * 4 + k][1])});
        out.push_back(std::move(g));
    }
    return out;
}

// Region around a code's corners, with a quiet zone, inside the image.
cv::Rect regione(const std::vector<std::array<double, 2>>& g, const cv::Size& dim) {
    double x0 = g[0][0], x1 = x0, y0 = g[0][1], y1 = y0;
    for (const auto& p : g) {
        x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
        y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
    }
    const double m = std::max(x1 - x0, y1 - y0) * 0.25 + 8;
    const cv::Rect r(cv::Point(int(std::floor(x0 - m)), int(std::floor(y0 - m))),
                     cv::Point(int(std::ceil(x1 + m)), int(std::ceil(y1 + m))));
    return r & cv::Rect(0, 0, dim.width, dim.height);
}

// Texts and corner sets of the QR codes in the image. Only located codes are
// decoded, each on its own region: a code without a position could not be
// used anyway, and the decoder run over a whole page costs seconds.
void leggi_qr(const cv::Mat& bgr, std::vector<std::string>& testi, std::vector<std::vector<std::array<double, 2>>>& punti) {
    cv::QRCodeDetector rivelatore;
    cv::Mat angoli;
    if (!rivelatore.detectMulti(bgr, angoli)) return;
    cv::wechat_qrcode::WeChatQRCode decodificatore;
    for (auto& g : gruppi_di_punti(angoli)) {
        const cv::Rect r = regione(g, bgr.size());
        if (r.width <= 0 || r.height <= 0) continue;
        const std::vector<std::string> t = decodificatore.detectAndDecode(bgr(r));
        testi.push_back(t.empty() ? std::string() : t.front());
        punti.push_back(std::move(g));
    }
}

}  // namespace

void accoppia_codici(const std::vector<std::string>& testi, const std::vector<std::vector<std::array<double, 2>>>& punti,
                     double W, double H, bool senza_punti_ammessi, std::vector<Codice>& out) {
    for (size_t i = 0; i < testi.size(); ++i) {
        const bool ha_punti = i < punti.size() && !punti[i].empty();
        if (ha_punti) {
            if (!testi[i].empty()) out.push_back({da_utf8(testi[i]), riquadro_punti(punti[i], W, H)});
            continue;
        }
        // With point sets returned, pairing stops at the end of the shorter list.
        if (!punti.empty() && i >= punti.size()) break;
        if (senza_punti_ammessi && !testi[i].empty()) out.push_back({da_utf8(testi[i]), Riquadro{}});
    }
}

std::vector<Codice> codici(std::string_view immagine) {
    std::vector<Codice> out;
    cv::Mat bgr;
    try {
        const ImmagineRgb img = decodifica_immagine(immagine);
        if (img.larghezza == 0 || img.altezza == 0) return out;
        bgr = bgr_da_rgb(img);
    } catch (...) {
        return out;
    }
    const double W = bgr.cols, H = bgr.rows;
    try {
        std::vector<std::string> testi;
        std::vector<std::vector<std::array<double, 2>>> punti;
        leggi_qr(bgr, testi, punti);
        accoppia_codici(testi, punti, W, H, false, out);
    } catch (...) {
        // The QR step ends; what it emitted stays.
    }
    try {
        cv::barcode::BarcodeDetector bd;
        std::vector<std::string> testi;
        std::vector<cv::barcode::BarcodeType> tipi;
        cv::Mat punti;
        bd.detectAndDecode(bgr, testi, tipi, punti);
        if (!testi.empty()) accoppia_codici(testi, gruppi_di_punti(punti), W, H, true, out);
    } catch (...) {
        // The barcode step ends; what it emitted stays.
    }
    return out;
}

}  // namespace velisca::ocr
