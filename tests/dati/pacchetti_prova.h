// A DOCX and a workbook with personal data in every place a reader or a
// program can find it: split runs, headers and footers, notes, comments and
// their authors, tracked changes, text boxes, fields, links, alternative
// texts, properties; in the workbook shared and inline strings, a phone typed
// as a number, formulas, a sheet named after a person, notes, pivot and
// external-link caches. Built at run time from the parts written here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/dati/fabbrica.h"

namespace velisca::pacchetti {

// Assembles two Office packages in memory from string pieces and returns each as the bytes of a
// zip. Small builders make relationship lists, property parts, runs and tables; docx_completo and
// xlsx_completo pair each path with its content and hand the list to fabbrica::zip. The parts are
// tied by plain strings that nothing here checks: an r:id needs the same Id in the .rels beside
// its part, a shared string is found by position, a note by number, so both sides must change
// together. The two mapping functions repeat values planted in the texts and must follow edits to
// them. Nothing is kept between calls.
inline const std::string PNG_1X1(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92"
    "\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

// A plain char pointer, so a part that begins with it must wrap it in std::string first: a pointer
// plus a literal does not compile.
inline const char* const XML_DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
// Base of the relationship types, to which callers append the last step, as in NS_R + "/header";
// the same text is the namespace of the r: prefix. It must stay above NS_DOCX, which reads it
// while the globals are being initialised.
inline const std::string NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const std::string NS_PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships";

// Each row is Id, type and target, with an optional fourth item. The first three are read without
// a check, so a shorter row is undefined behaviour.
inline std::string relazioni(const std::vector<std::vector<std::string>>& r) {
    std::string out = std::string(XML_DECL) + "<Relationships xmlns=\"" + NS_PKG_REL + "\">";
    for (const auto& x : r) {
        // Only the presence of a fourth item counts, not its text: the row for "tel:3331234567"
        // has four and gets TargetMode="External", while the one for "header1.xml" has three and
        // stays a part of the package. Only the target goes through fabbrica::xml, since addresses
        // may hold an ampersand; Id and type must be fit for an attribute as they are.
        out += "<Relationship Id=\"" + x[0] + "\" Type=\"" + x[1] + "\" Target=\"" + fabbrica::xml(x[2]) + "\"" +
               (x.size() > 3 ? " TargetMode=\"External\"" : "") + "/>";
    }
    return out + "</Relationships>";
}

// The arguments go in unescaped, so a caller must pass text that is already valid XML. The author
// is written twice, as creator and as last modifier, so masking one of the two elements would
// still leave the name in the part.
inline std::string core(const std::string& autore, const std::string& titolo, const std::string& parole) {
    return std::string(XML_DECL) +
           "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>" +
           titolo + "</dc:title><dc:creator>" + autore + "</dc:creator><cp:keywords>" + parole +
           "</cp:keywords><cp:lastModifiedBy>" + autore +
           "</cp:lastModifiedBy><dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-01-01T00:00:00Z</dcterms:created>"
           "</cp:coreProperties>";
}

// `interno` is markup, not text: whole elements placed between Application and Company, or nothing
// when it is empty. Company and Manager are there even for app(""), so the part holds names in
// both packages. The Company value also contains TRACCIA of parti_prova.h if case is ignored, so a
// search for that word meets this part too.
inline std::string app(const std::string& interno) {
    return std::string(XML_DECL) +
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<Application>Microsoft Office Word</Application>" +
           interno + "<Company>Studio Legale Verdi</Company><Manager>Mario Rossi</Manager></Properties>";
}

// The value goes in unescaped and the property's own name is fixed. A test that needs a person in
// the name attribute has to write the whole part itself, as the first row of casi_docx does.
inline std::string custom(const std::string& valore) {
    return std::string(XML_DECL) +
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"Cliente\"><vt:lpwstr>" +
           valore + "</vt:lpwstr></property></Properties>";
}

// The rows that the two root .rels parts share. The main part is left out because it differs: the
// callers insert it at the front as rId1. Targets are relative to the package root, hence no
// leading slash, and a fresh vector is returned, so inserting into it changes nobody else's list.
inline std::vector<std::vector<std::string>> relazioni_proprieta() {
    return {{"rIdCore", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
             "docProps/core.xml"},
            {"rIdApp", NS_R + "/extended-properties", "docProps/app.xml"},
            {"rIdCustom", NS_R + "/custom-properties", "docProps/custom.xml"},
            {"rIdThumb", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
             "docProps/thumbnail.png"}};
}

// PartName is absolute, so `parte` needs its leading slash: "/word/header1.xml" here is the zip
// entry "word/header1.xml".
inline std::string override_(const std::string& parte, const std::string& tipo) {
    return "<Override PartName=\"" + parte + "\" ContentType=\"" + tipo + "\"/>";
}

// ---------------------------------------------------------------------------
// DOCX

inline const std::string NS_DOCX =
    std::string("xmlns:w=\"") + fabbrica::NS_W + "\" xmlns:r=\"" + NS_R +
    "\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" xmlns:v=\"urn:schemas-microsoft-com:vml\"";

// `testo` is plain text and is escaped here; `rpr` is markup, placed as it is inside w:rPr, which
// is left out when `rpr` is empty. So run("Rossi", "<w:b/>") is a bold run, while a tag passed as
// text would show as text.
inline std::string run(const std::string& testo, const std::string& rpr = "") {
    // Without xml:space="preserve" a reader may drop blanks at the ends of a run. The split names
    // rely on them: the blank between two words can be a run of its own, and losing it would join
    // the words and defeat the search for the full name.
    return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" +
           fabbrica::xml(testo) + "</w:t></w:r>";
}

// A table with its grid, as word processors write it.
inline std::string tabella_griglia(const std::vector<std::vector<std::string>>& righe) {
    std::string out = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>";
    // The first row sets the number of grid columns, and at(0) throws std::out_of_range when there
    // are no rows. Later rows are written with the cells they have, neither padded nor cut, so the
    // caller must keep them all as long as the first.
    for (size_t i = 0; i < righe.at(0).size(); ++i) out += "<w:gridCol w:w=\"3000\"/>";
    out += "</w:tblGrid>";
    for (const auto& r : righe) {
        out += "<w:tr>";
        // A table cell must hold at least one paragraph, so an empty string still gives a w:p with
        // one empty run.
        for (const auto& c : r) out += "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr><w:p>" + run(c) + "</w:p></w:tc>";
        out += "</w:tr>";
    }
    return out + "</w:tbl>";
}

// The body of the test contract; `extra` goes before the section properties.
inline std::string corpo_docx(const std::string& extra = "") {
    // The r:id values used below (rIdMail, rIdTel, rIdImg, rIdH, rIdF) are declared in
    // docx_completo, and comment 0 and footnote 1 are written there too; renaming one here alone
    // leaves it pointing at nothing. `extra` is block-level markup, placed as it is. The section
    // properties stay last because the format wants them as the final child of the body. Names cut
    // over several runs are found only by a reader that joins the runs of a paragraph.
    return
        // A name split over a bold and an italic run.
        "<w:p>" + run("Il signor ") + run("Mario Ro", "<w:b/>") + run("ssi, codice fiscale RSSMRA80A01H501U.", "<w:i/>") +
        "</w:p>"
        // A name over three runs, the blank in the middle one.
        "<w:p>" + run("Nome: ") + run("Mario", "<w:b/>") + run(" ") + run("Rossi", "<w:b/>") + "</w:p>"
        // A tab between the two words.
        "<w:p><w:r><w:t>Mario</w:t><w:tab/><w:t>Rossi</w:t></w:r></w:p>"
        // Links: e-mail and telephone.
        "<w:p><w:hyperlink r:id=\"rIdMail\">" + run("mario.rossi@example.it", "<w:u w:val=\"single\"/>") +
        "</w:hyperlink>" + run(" e ") + "<w:hyperlink r:id=\"rIdTel\">" + run("chiama") + "</w:hyperlink></w:p>"
        // A field: its instruction and its shown result.
        "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> HYPERLINK "
        "\"mailto:mario.rossi@example.it\" </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
        run("scrivi a mario.rossi@example.it") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
        // Tracked changes by two authors.
        "<w:p><w:ins w:id=\"11\" w:author=\"Mario Rossi\" w:date=\"2024-01-02T00:00:00Z\">" + run("aggiunto") +
        "</w:ins><w:del w:id=\"12\" w:author=\"Giulia Bianchi\" w:date=\"2024-01-02T00:00:00Z\"><w:r><w:delText "
        "xml:space=\"preserve\">tel. 333 1234567</w:delText></w:r></w:del></w:p>"
        // A comment and a footnote.
        "<w:p><w:commentRangeStart w:id=\"0\"/>" + run("commentato") +
        "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>" + run(" e nota") +
        "<w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>"
        // A picture with alternative texts.
        "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"95250\" cy=\"95250\"/>"
        "<wp:docPr id=\"1\" name=\"Foto Mario Rossi\" descr=\"Foto di Mario Rossi\"/><a:graphic>"
        "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr>"
        "<pic:cNvPr id=\"1\" name=\"foto.png\" descr=\"Mario Rossi\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
        "<a:blip r:embed=\"rIdImg\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
        "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"95250\" cy=\"95250\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
        "</a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>"
        // A text box.
        "<w:p><w:r><w:pict><v:shape id=\"casella\" style=\"width:200pt;height:40pt\"><v:textbox><w:txbxContent>"
        "<w:p>" + run("Casella: Mario ") + run("Rossi", "<w:b/>") + "</w:p></w:txbxContent></v:textbox></v:shape></w:pict>"
        "</w:r></w:p>" +
        tabella_griglia({{"Nome", "Telefono", "Importo"}, {"Mario Rossi", "333 1234567", "1.250,00"}}) +
        "<w:p>" + run("Fine del contratto.") + "</w:p>" + extra +
        "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/><w:footerReference w:type=\"default\" "
        "r:id=\"rIdF\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
}

// Wraps content in a root element with all the prefixes of NS_DOCX, whether used or not:
// parte_w("hdr", ...) opens and closes w:hdr. `interno` may therefore use w, r, wp, a, pic and v
// freely, while any other prefix must be declared inside it.
inline std::string parte_w(const std::string& radice, const std::string& interno) {
    return std::string(XML_DECL) + "<w:" + radice + " " + NS_DOCX + ">" + interno + "</w:" + radice + ">";
}

// `altre` parts are added as they are; `altre_relazioni` of the document
// point at them (a part that nothing points at is one no reader sees).
inline std::string docx_completo(const std::string& corpo = corpo_docx(),
                                 const std::vector<std::pair<std::string, std::string>>& altre = {},
                                 const std::vector<std::vector<std::string>>& altre_relazioni = {}) {
    // The part that the WordprocessingML content types have in common: WML + "header+xml" is the
    // type of a header.
    const std::string WML = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    // An Override gives one part its type; a part without one takes the Default of its extension,
    // as the two PNG files and the customXml item do. Parts passed in `altre` get no Override, so
    // they too go by their extension.
    const std::string tipi =
        std::string(XML_DECL) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>" +
        override_("/word/document.xml", WML + "document.main+xml") + override_("/word/header1.xml", WML + "header+xml") +
        override_("/word/footer1.xml", WML + "footer+xml") + override_("/word/footnotes.xml", WML + "footnotes+xml") +
        override_("/word/endnotes.xml", WML + "endnotes+xml") + override_("/word/comments.xml", WML + "comments+xml") +
        override_("/word/people.xml", WML + "people+xml") +
        override_("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml") +
        override_("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml") +
        override_("/docProps/custom.xml", "application/vnd.openxmlformats-officedocument.custom-properties+xml") +
        "</Types>";
    auto radice = relazioni_proprieta();
    // Readers find the document through this officeDocument relationship and not by its path, so
    // without it the package has no main part.
    radice.insert(radice.begin(), {"rId1", NS_R + "/officeDocument", "word/document.xml"});
    // These are the relationships of word/document.xml, so targets are read from the word folder:
    // "header1.xml" is word/header1.xml, and the customXml item needs "../" to leave it. The two
    // links carry the fourth item because they lead outside the package; their addresses hold an
    // e-mail and a telephone that the visible text need not show, as with the link that just says
    // "chiama".
    std::vector<std::vector<std::string>> rel = {
        {"rIdH", NS_R + "/header", "header1.xml"},
        {"rIdF", NS_R + "/footer", "footer1.xml"},
        {"rIdFn", NS_R + "/footnotes", "footnotes.xml"},
        {"rIdEn", NS_R + "/endnotes", "endnotes.xml"},
        {"rIdC", NS_R + "/comments", "comments.xml"},
        {"rIdP", "http://schemas.microsoft.com/office/2011/relationships/people", "people.xml"},
        {"rIdImg", NS_R + "/image", "media/image1.png"},
        {"rIdMail", NS_R + "/hyperlink", "mailto:mario.rossi@example.it?subject=Contratto", "External"},
        {"rIdTel", NS_R + "/hyperlink", "tel:3331234567", "External"},
        {"rIdSet", NS_R + "/settings", "settings.xml"},
        {"rIdCx", NS_R + "/customXml", "../customXml/item1.xml"},
    };
    // The Ids are not compared with those above, and an Id must be unique within one .rels part,
    // so callers have to choose new ones.
    rel.insert(rel.end(), altre_relazioni.begin(), altre_relazioni.end());
    const std::string rel_doc = relazioni(rel);
    // One template for footnotes and endnotes, with FOOTNOTE standing where the element name goes.
    // The separators take the ids -1 and 0, which leaves 1 for the note with text, the number the
    // body's reference uses.
    const std::string separatori =
        "<w:FOOTNOTE w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:FOOTNOTE>"
        "<w:FOOTNOTE w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p>"
        "</w:FOOTNOTE>";
    // Makes the content of a notes part: the two separators under the right element name, then one
    // real note. `testo` is the markup of its runs, already escaped by run().
    const auto note = [&](const std::string& tipo, const std::string& testo) {
        std::string s = separatori;
        // Each turn searches from the start and replaces one of the four marks, eight characters
        // long. It ends because find minds the case: "footnote" in small letters does not match
        // FOOTNOTE. A `tipo` that contained the mark itself would keep the loop going for ever.
        for (size_t i; (i = s.find("FOOTNOTE")) != std::string::npos;) s.replace(i, 8, tipo);
        return s + "<w:" + tipo + " w:id=\"1\"><w:p>" + testo + "</w:p></w:" + tipo + ">";
    };
    // Entries are given to the zip in this order, with the content types first. The values are
    // spread so that each needs its own way of reading: the footer cuts the telephone over two
    // runs, the comment and people parts keep the author in attributes, and settings.xml keeps a
    // name in a document variable that does not show on the page.
    std::vector<std::pair<std::string, std::string>> parti = {
        {"[Content_Types].xml", tipi},
        {"_rels/.rels", relazioni(radice)},
        {"word/document.xml", parte_w("document", "<w:body>" + corpo + "</w:body>")},
        {"word/_rels/document.xml.rels", rel_doc},
        {"word/header1.xml", parte_w("hdr", "<w:p>" + run("Studio - Mario Rossi") + "</w:p>")},
        {"word/footer1.xml", parte_w("ftr", "<w:p>" + run("tel. 333 ") + run("1234567", "<w:b/>") + "</w:p>")},
        {"word/footnotes.xml", parte_w("footnotes", note("footnote", run("Nota su RSSMRA80A01H501U")))},
        {"word/endnotes.xml", parte_w("endnotes", note("endnote", run("Chiusa: Mario Rossi")))},
        {"word/comments.xml",
         parte_w("comments", "<w:comment w:id=\"0\" w:author=\"Mario Rossi\" w:initials=\"MR\" "
                             "w:date=\"2024-01-02T00:00:00Z\"><w:p>" + run("Chiamare 333 1234567") + "</w:p></w:comment>")},
        {"word/people.xml",
         std::string(XML_DECL) + "<w15:people xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">"
                                 "<w15:person w15:author=\"Mario Rossi\"><w15:presenceInfo w15:providerId=\"None\" "
                                 "w15:userId=\"mario.rossi@example.it\"/></w15:person></w15:people>"},
        {"word/media/image1.png", PNG_1X1},
        {"docProps/core.xml", core("Mario Rossi", "Contratto Mario Rossi", "RSSMRA80A01H501U")},
        {"docProps/app.xml", app("")},
        {"docProps/custom.xml", custom("Mario Rossi")},
        {"docProps/thumbnail.png", PNG_1X1},
        // Data bound to content controls, and document variables.
        {"customXml/item1.xml", std::string(XML_DECL) + "<cliente><nome>Mario Rossi</nome><cf>RSSMRA80A01H501U</cf></cliente>"},
        {"word/settings.xml", parte_w("settings", "<w:docVars><w:docVar w:name=\"cliente\" w:val=\"Mario Rossi\"/></w:docVars>")},
    };
    // Appended without looking for a path already in the list, which would then reach the zip
    // twice. To replace a part, use cambia of parti_prova.h, which puts the new content in the old
    // one's place.
    parti.insert(parti.end(), altre.begin(), altre.end());
    return fabbrica::zip(parti);
}

// The values of the test documents, as masking maps them.
inline Mappatura mappa_docx() {
    // Pairs of placeholder and value. The telephone has its blank, as the visible texts write it,
    // while the tel: link has the digits alone, so a masker given this map must match that form by
    // itself. The second name occurs as the author of the tracked deletion. parti_prova.h adds to
    // this list with the next numbers, so a new pair here must not take NOME_3 or EMAIL_2.
    return {{U"[NOME_1]", U"Mario Rossi"},
            {U"[CF_1]", U"RSSMRA80A01H501U"},
            {U"[EMAIL_1]", U"mario.rossi@example.it"},
            {U"[TEL_1]", U"333 1234567"},
            {U"[NOME_2]", U"Giulia Bianchi"}};
}

// ---------------------------------------------------------------------------
// Workbook

inline const std::string NS_S = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Builds the parts as separate strings and zips them at the end. The name of the second sheet is
// written in the workbook, in a defined name, in the formula of C3 and in the titles of app_x; a
// change to it must reach all four, or the references name a sheet that does not exist.
inline std::string xlsx_completo() {
    const std::string SML = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    // The vml Default is needed because the note's drawing has no Override of its own.
    const std::string tipi =
        std::string(XML_DECL) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>" +
        override_("/xl/workbook.xml", SML + "sheet.main+xml") + override_("/xl/worksheets/sheet1.xml", SML + "worksheet+xml") +
        override_("/xl/worksheets/sheet2.xml", SML + "worksheet+xml") +
        override_("/xl/sharedStrings.xml", SML + "sharedStrings+xml") + override_("/xl/styles.xml", SML + "styles+xml") +
        override_("/xl/comments1.xml", SML + "comments+xml") +
        override_("/xl/pivotCache/pivotCacheDefinition1.xml", SML + "pivotCacheDefinition+xml") +
        override_("/xl/pivotCache/pivotCacheRecords1.xml", SML + "pivotCacheRecords+xml") +
        override_("/xl/externalLinks/externalLink1.xml", SML + "externalLink+xml") +
        override_("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml") +
        override_("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml") +
        override_("/docProps/custom.xml", "application/vnd.openxmlformats-officedocument.custom-properties+xml") +
        "</Types>";
    auto radice = relazioni_proprieta();
    radice.insert(radice.begin(), {"rId1", NS_R + "/officeDocument", "xl/workbook.xml"});
    // A sheet is tied to its part by r:id and not by order or name: rIdS1 and rIdS2 must be in
    // rel_wb, as must rIdX and rIdPC. The defined name puts the sheet's name in single quotes
    // because it contains a blank.
    const std::string wb =
        std::string(XML_DECL) + "<workbook xmlns=\"" + NS_S + "\" xmlns:r=\"" + NS_R +
        "\"><fileVersion appName=\"xl\"/><fileSharing userName=\"Mario Rossi\"/><workbookPr/><sheets>"
        "<sheet name=\"Clienti\" sheetId=\"1\" r:id=\"rIdS1\"/><sheet name=\"Mario Rossi\" sheetId=\"2\" r:id=\"rIdS2\"/>"
        "</sheets><externalReferences><externalReference r:id=\"rIdX\"/></externalReferences><definedNames>"
        "<definedName name=\"Contatto\">'Mario Rossi'!$A$1</definedName></definedNames>"
        "<pivotCaches><pivotCache cacheId=\"1\" r:id=\"rIdPC\"/></pivotCaches></workbook>";
    // Targets are read from the xl folder, where the workbook part lies.
    const std::string rel_wb = relazioni({
        {"rIdPer", "http://schemas.microsoft.com/office/2017/10/relationships/person", "persons/person.xml"},
        {"rIdS1", NS_R + "/worksheet", "worksheets/sheet1.xml"},
        {"rIdS2", NS_R + "/worksheet", "worksheets/sheet2.xml"},
        {"rIdSS", NS_R + "/sharedStrings", "sharedStrings.xml"},
        {"rIdST", NS_R + "/styles", "styles.xml"},
        {"rIdX", NS_R + "/externalLink", "externalLinks/externalLink1.xml"},
        {"rIdPC", NS_R + "/pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"},
    });
    // Cells choose a format by position in cellXfs, counted from 0: s="1" is the bold font of the
    // headings, s="2" is number format 14, a built-in date. So D2, which stores 45292, shows as 1
    // January 2024; a format inserted before the others would shift them all. The first two fills
    // are the pair that Excel keeps for itself.
    const std::string stili =
        std::string(XML_DECL) + "<styleSheet xmlns=\"" + NS_S +
        "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"11\"/>"
        "<name val=\"Calibri\"/></font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/>"
        "<bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
        "xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
        "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
        "</styleSheet>";
    // Cells refer to these strings by position, counted from 0: A1 takes 0, B1 takes 1, A2 takes 2
    // and D1 takes 3. Item 2 is a name cut over two formatted runs, whose text must be joined to
    // be read. New strings belong at the end, so that the old numbers hold.
    const std::string ss = std::string(XML_DECL) + "<sst xmlns=\"" + NS_S +
                           "\" count=\"4\" uniqueCount=\"4\"><si><t>Nome</t></si><si><t>Telefono</t></si>"
                           "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">Mario </t></r><r><t>Rossi</t></r></si>"
                           "<si><t>Data</t></si></sst>";
    // A2 takes the name from the shared strings, and C2 holds its text inline. B2 has no type, so
    // its telephone is a number. A3 has the name twice, in the formula and in its stored result.
    // C3 stores 10, which is twice the 5 in A1 of the second sheet. In the page header the name
    // follows the code for the left section with no blank between. casi_xlsx looks for
    // "<pageMargins" and "<legacyDrawing" as insertion points, so both must stay.
    const std::string foglio1 =
        std::string(XML_DECL) + "<worksheet xmlns=\"" + NS_S + "\" xmlns:r=\"" + NS_R +
        "\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\" s=\"1\"><v>0</v></c><c r=\"B1\" t=\"s\" s=\"1\"><v>1</v></c>"
        "<c r=\"C1\" t=\"inlineStr\" s=\"1\"><is><t>Codice</t></is></c><c r=\"D1\" t=\"s\" s=\"1\"><v>3</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\"><v>3331234567</v></c>"
        "<c r=\"C2\" t=\"inlineStr\"><is><t>RSSMRA80A01H501U</t></is></c><c r=\"D2\" s=\"2\"><v>45292</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"str\"><f>\"Sig. \"&amp;\"Mario Rossi\"</f><v>Sig. Mario Rossi</v></c>"
        "<c r=\"B3\"><v>42</v></c><c r=\"C3\"><f>'Mario Rossi'!A1*2</f><v>10</v></c><c r=\"D3\"><v>1.5</v></c></row>"
        "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
        "<headerFooter><oddHeader>&amp;LMario Rossi&amp;RRiservato</oddHeader></headerFooter>"
        "<legacyDrawing r:id=\"rIdV\"/></worksheet>";
    // The 5 here and the stored 10 in C3 of the first sheet belong together.
    const std::string foglio2 = std::string(XML_DECL) + "<worksheet xmlns=\"" + NS_S +
                                "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c></row></sheetData></worksheet>";
    // The author is in the list, which authorId 0 points to, and again as the bold opening of the
    // note's text, so masking the list alone would leave the name showing.
    const std::string commenti =
        std::string(XML_DECL) + "<comments xmlns=\"" + NS_S +
        "\"><authors><author>Mario Rossi</author></authors><commentList><comment ref=\"B2\" authorId=\"0\"><text><r>"
        "<rPr><b/></rPr><t xml:space=\"preserve\">Mario Rossi:</t></r><r><t xml:space=\"preserve\"> chiamare dopo le 18"
        "</t></r></text></comment></commentList></comments>";
    // The box that shows the note. Row and column are counted from 0, so 1 and 1 mean B2, the cell
    // named by `commenti`; the two must agree.
    const std::string vml =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" "
        "o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\"/><v:shape id=\"_x0000_s1025\" type=\"#_x0000_t202\" "
        "style=\"position:absolute;width:108pt;height:59pt;visibility:hidden\" fillcolor=\"#ffffe1\">"
        "<v:textbox/><x:ClientData ObjectType=\"Note\"><x:Anchor>2, 15, 0, 2, 4, 15, 4, 16</x:Anchor>"
        "<x:Row>1</x:Row><x:Column>1</x:Column></x:ClientData></v:shape></xml>";
    // The cache keeps its own copy of the source cells, so a name masked in the sheet would
    // survive here. The range A1:B2 has a heading row and one row of data, hence recordCount 1.
    // rIdR leads to the records through the .rels part of this definition.
    const std::string pivot_def =
        std::string(XML_DECL) + "<pivotCacheDefinition xmlns=\"" + NS_S + "\" xmlns:r=\"" + NS_R +
        "\" r:id=\"rIdR\" recordCount=\"1\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B2\" "
        "sheet=\"Clienti\"/></cacheSource><cacheFields count=\"2\"><cacheField name=\"Nome\" numFmtId=\"0\">"
        "<sharedItems><s v=\"Mario Rossi\"/></sharedItems></cacheField><cacheField name=\"Telefono\" numFmtId=\"0\">"
        "<sharedItems containsNumber=\"1\"/></cacheField></cacheFields></pivotCacheDefinition>";
    // The x item is a position in the first field's sharedItems, so 0 stands for the name there;
    // the telephone has no shared item and is written in the record itself.
    const std::string pivot_rec = std::string(XML_DECL) + "<pivotCacheRecords xmlns=\"" + NS_S +
                                  "\" count=\"1\"><r><x v=\"0\"/><n v=\"3331234567\"/></r></pivotCacheRecords>";
    // Values last read from another workbook, stored here so that they show without opening it.
    // The path of that workbook is not in this part but in its .rels, under rIdE.
    const std::string esterno =
        std::string(XML_DECL) + "<externalLink xmlns=\"" + NS_S + "\" xmlns:r=\"" + NS_R +
        "\"><externalBook r:id=\"rIdE\"><sheetNames><sheetName val=\"Rubrica\"/></sheetNames><sheetDataSet>"
        "<sheetData sheetId=\"0\"><row r=\"1\"><cell r=\"A1\" t=\"str\"><v>Mario Rossi</v></cell></row></sheetData>"
        "</sheetDataSet></externalBook></externalLink>";
    // The list of sheet names in the application properties repeats those in the workbook, and its
    // count of 2 must match the number of sheets.
    const std::string app_x =
        "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Fogli di lavoro</vt:lpstr>"
        "</vt:variant><vt:variant><vt:i4>2</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts>"
        "<vt:vector size=\"2\" baseType=\"lpstr\"><vt:lpstr>Clienti</vt:lpstr><vt:lpstr>Mario Rossi</vt:lpstr>"
        "</vt:vector></TitlesOfParts>";
    // The relationships of a part lie in a _rels folder beside it, under its own name plus
    // ".rels"; at any other path the r:id values of that part lead nowhere. The threaded comment
    // names its author by the id {P1}, which person.xml resolves to a name and an e-mail, so the
    // two ids must stay equal.
    return fabbrica::zip({
        {"[Content_Types].xml", tipi},
        {"_rels/.rels", relazioni(radice)},
        {"xl/workbook.xml", wb},
        {"xl/_rels/workbook.xml.rels", rel_wb},
        {"xl/styles.xml", stili},
        {"xl/sharedStrings.xml", ss},
        {"xl/worksheets/sheet1.xml", foglio1},
        {"xl/worksheets/_rels/sheet1.xml.rels",
         relazioni({{"rIdC", NS_R + "/comments", "../comments1.xml"},
                    {"rIdTC", "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
                     "../threadedComments/threadedComment1.xml"},
                    {"rIdV", NS_R + "/vmlDrawing", "../drawings/vmlDrawing1.vml"}})},
        {"xl/worksheets/sheet2.xml", foglio2},
        {"xl/comments1.xml", commenti},
        {"xl/drawings/vmlDrawing1.vml", vml},
        {"xl/pivotCache/pivotCacheDefinition1.xml", pivot_def},
        {"xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
         relazioni({{"rIdR", NS_R + "/pivotCacheRecords", "pivotCacheRecords1.xml"}})},
        {"xl/pivotCache/pivotCacheRecords1.xml", pivot_rec},
        {"xl/externalLinks/externalLink1.xml", esterno},
        {"xl/externalLinks/_rels/externalLink1.xml.rels",
         relazioni({{"rIdE", NS_R + "/externalLinkPath", "file:///C:/Dati/rubrica.xlsx", "External"}})},
        {"xl/threadedComments/threadedComment1.xml",
         std::string(XML_DECL) + "<ThreadedComments xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/"
                                 "threadedcomments\"><threadedComment ref=\"B2\" personId=\"{P1}\" id=\"{C1}\">"
                                 "<text>Richiamare Mario Rossi al 3331234567</text></threadedComment></ThreadedComments>"},
        {"xl/persons/person.xml",
         std::string(XML_DECL) + "<personList xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/"
                                 "threadedcomments\"><person displayName=\"Mario Rossi\" id=\"{P1}\" "
                                 "userId=\"mario.rossi@example.it\" providerId=\"AD\"/></personList>"},
        {"docProps/core.xml", core("Mario Rossi", "Clienti di Mario Rossi", "rubrica")},
        {"docProps/app.xml", app(app_x)},
        {"docProps/custom.xml", custom("Mario Rossi")},
        {"docProps/thumbnail.png", PNG_1X1},
    });
}

// The telephone has no blank, unlike in mappa_docx, because cell B2 and the pivot record hold it
// as a number, which has only digits.
inline Mappatura mappa_xlsx() {
    return {{U"[NOME_1]", U"Mario Rossi"}, {U"[CF_1]", U"RSSMRA80A01H501U"}, {U"[TEL_1]", U"3331234567"}};
}

}  // namespace velisca::pacchetti
