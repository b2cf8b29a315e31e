// The Vision path on macOS: VNRecognizeTextRequest at its accurate level,
// Italian then English, with language correction. Vision's boxes are already
// normalised with the origin at the bottom left, so they are used unchanged.
// The framework is weakly linked: on a system without it the engine is
// unavailable instead of the program failing to start.
#import <Foundation/Foundation.h>
#import <Vision/Vision.h>

#include <dlfcn.h>

#include "ocr/interno.h"

namespace velisca::ocr {

bool vision_disponibile() {
    static const bool presente =
        dlopen("/System/Library/Frameworks/Vision.framework/Vision", RTLD_LAZY | RTLD_NOLOAD) != nullptr ||
        dlopen("/System/Library/Frameworks/Vision.framework/Vision", RTLD_LAZY) != nullptr;
    return presente && NSClassFromString(@"VNRecognizeTextRequest") != nil;
}

std::vector<Osservazione> vision_osservazioni(std::string_view immagine) {
    if (!vision_disponibile()) throw OcrNonDisponibile("OCR non disponibile: framework Vision non caricabile");
    std::vector<Osservazione> out;
    @autoreleasepool {
        VNRecognizeTextRequest* richiesta = [[VNRecognizeTextRequest alloc] init];
        richiesta.recognitionLevel = VNRequestTextRecognitionLevelAccurate;
        richiesta.recognitionLanguages = @[ @"it-IT", @"en-US" ];
        richiesta.usesLanguageCorrection = YES;
        NSData* dati = [NSData dataWithBytes:immagine.data() length:immagine.size()];
        VNImageRequestHandler* gestore = [[VNImageRequestHandler alloc] initWithData:dati options:@{}];
        NSError* errore = nil;
        // A failed request is no failure: nothing was read.
        if (![gestore performRequests:@[ richiesta ] error:&errore]) return out;
        NSArray* risultati = richiesta.results;
        if (risultati == nil) return out;
        for (VNRecognizedTextObservation* oss in risultati) {
            NSArray<VNRecognizedText*>* candidati = [oss topCandidates:1];
            if (candidati.count == 0) continue;
            const CGRect r = oss.boundingBox;
            const char* s = candidati[0].string.UTF8String;
            out.push_back({da_utf8(s ? s : ""), {r.origin.x, r.origin.y, r.size.width, r.size.height}});
        }
    }
    return out;
}

}  // namespace velisca::ocr
