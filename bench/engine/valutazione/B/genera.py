#!/usr/bin/env python3
# -*- coding: utf-8 -*-
"""Generatore deterministico dell'insieme B (valutazione indipendente del riconoscitore).

Uso:  python3 genera.py        -> scrive insieme.jsonl accanto a questo file e stampa i conteggi.
Solo libreria standard, seme fisso.
"""
import collections
import json
import os
import random
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nucleo as N  # noqa: E402
from nucleo import (Doc, Persona, Ditta, Indirizzo, gente, per, stile_p, tel, tel_cell, tel_fisso, ind, data_nascita,  # noqa: E402
                    luogo_nascita, cf, piva, iban, carta, documento, targa, ditta, mail, ch, p, cifre, MESI)
from dati import ISTITUZIONI, MARCHI_AUTO, COMPAGNIE, BANCHE, CHIESE, COMUNI  # noqa: E402

SEME = 20270103


def data_doc():
    return "%02d/%02d/%d" % (N.R.randint(1, 28), N.R.randint(1, 12), N.R.choice([2024, 2025, 2026]))


def data_doc_lettere():
    return "%d %s %d" % (N.R.randint(1, 28), ch(MESI), N.R.choice([2024, 2025, 2026]))


def ora():
    return "%02d:%02d" % (N.R.randint(7, 22), N.R.randint(0, 59))


def titolo(pe):
    if pe.sesso == "M":
        return ch(["sig. ", "Sig. ", "dott. ", "Dott. ", "avv. ", "geom. ", "ing. ", "prof. ", "rag. ", "Egr. Sig. ", "il sig. "])
    return ch(["sig.ra ", "Sig.ra ", "dott.ssa ", "Dott.ssa ", "avv. ", "prof.ssa ", "Gent.ma Sig.ra ", "la sig.ra ", "arch. "])


def sottoscritto(pe):
    return ch(["Il sottoscritto ", "Io sottoscritto "]) if pe.sesso == "M" else ch(["La sottoscritta ", "Io sottoscritta "])


def nato(pe):
    return "nato" if pe.sesso == "M" else "nata"


def residente():
    return ch(["residente in ", "residente a ", "res. in ", "residente in "])


def identita(d, pe, con_cf=True, res=None, cat_res="residenza"):
    """ ... nato a X il Y, residente in Z, C.F. W """
    d.t(", %s a " % nato(pe))
    luogo_nascita(d, pe)
    d.t(" il ")
    data_nascita(d, pe)
    if res is not None:
        d.t(" e " + residente())
        ind(d, res, cat_res, stile=ch(["completo", "comune_prima", "interno", "completo"]))
    if con_cf:
        d.t(ch([", codice fiscale ", ", C.F. ", ", c.f. ", " (CF ", ", cod. fisc. "]))
        cf(d, pe)
        if d.buf[-2].startswith(" (CF"):
            d.t(")")


def riga(d, etichetta, fn=None):
    d.t(etichetta)
    if fn:
        fn()
    d.t("\n")


def intestazione_ditta(d, dt, maiusc=False):
    if maiusc:
        ditta(d, dt, forma="maiuscolo") if dt.forma == "maiuscolo" else d.v("ditta", "maiuscolo", dt.nome.upper())
    else:
        ditta(d, dt)
    d.t("\n")
    ind(d, dt.sede, "indirizzo", stile=ch(["completo", "completo", "maiuscolo"]) if maiusc else "completo")
    d.t("\n" + ch(["Tel. ", "tel. ", "Tel ", "T. "]))
    tel(d, dt.tel)
    if p(0.5):
        d.t(ch([" - Fax ", " | fax ", "  Fax: "]))
        tel(d, tel_fisso(dt.sede.com[0]), "fax")
    d.t("\n" + ch(["P.IVA ", "P. IVA ", "C.F. e P.IVA ", "Partita IVA: ", "P.I. ", "VAT "]))
    piva(d, dt.piva)
    d.t(ch([" - ", "\n"]) + ch(["e-mail: ", "mail ", "Email: "]))
    mail(d, dt.email(), "aziendale")
    d.t("\n")


# ============================================================== modelli
def cid(d):
    a, b = gente(), gente()
    d.t("CONSTATAZIONE AMICHEVOLE DI INCIDENTE (CAI)\n\n1. Data dell'incidente: %s  ora: %s\n2. Luogo: " % (data_doc(), ora()))
    luogo = Indirizzo()
    ind(d, luogo, "indirizzo", stile=ch(["breve", "comune_prima", "completo"]))
    d.t("\n3. Feriti anche lievi: %s   4. Danni materiali ad altri veicoli: sì\n\n" % ch(["no", "NO", "sì"]))
    for lettera, pe in (("A", a), ("B", b)):
        d.t("VEICOLO %s\n6. Contraente/Assicurato\nCognome: " % lettera)
        per(d, pe, "dopo etichetta", ch(["c", "C"]))
        d.t("\nNome: ")
        per(d, pe, "solo nome", "nn")
        d.t("\nIndirizzo: ")
        ind(d, Indirizzo(), "residenza", stile=ch(["breve", "completo", "interno"]))
        d.t("\nTel. o e-mail: ")
        if p(0.6):
            tel(d, pe.cell())
        else:
            mail(d, pe.email(), "personale")
        d.t("\n7. Veicolo\nMarca, tipo: %s\nN. di targa: " % ch(MARCHI_AUTO))
        targa(d)
        d.t("\n8. Impresa di assicurazione: %s\nPolizza n.: %s\n9. Conducente\nCognome e nome: " % (ch(COMPAGNIE), cifre(9)))
        per(d, pe, "dopo etichetta", ch(["cn", "CN"]))
        d.t("\nData di nascita: ")
        data_nascita(d, pe, ch(["barre", "punti", "due"]))
        d.t("\nPatente n.: ")
        documento(d, "pat")
        d.t("  cat. B  valida fino al %s\n\n" % data_doc())
        d.t("12. Circostanze: %s\n\n" % ch(["in sosta", "ripartiva dopo una sosta", "tamponava procedendo nello stesso senso",
                                             "non rispettava il segnale di precedenza", "cambiava fila"]))
    d.t("14. Osservazioni: il conducente del veicolo B ")
    per(d, b, "ripetuto", ch(["c", "nc"]))
    d.t(" dichiara di non aver visto lo stop. Presente il testimone ")
    w = gente()
    per(d, w, "prosa senza indizio", "nc")
    d.t(", tel. ")
    tel(d, w.cell())
    d.t(".\n\nFirma A: ")
    per(d, a, "firma", "nc")
    d.t("    Firma B: ")
    per(d, b, "firma", ch(["nc", "i"]) if not b.naz else "nc")
    d.t("\n")


def verbale_pm(d):
    pe = gente()
    com = ch(COMUNI)
    d.t(ch(["CORPO DI POLIZIA LOCALE DEL COMUNE DI %s\n" % com[0].upper(), "Comune di %s - Polizia Municipale\n" % com[0]]))
    d.t("Verbale di accertamento di violazione n. %s/%s/V\n\n" % (cifre(5), N.R.choice([2025, 2026])))
    d.t("Il giorno %s alle ore %s, in " % (data_doc(), ora()))
    ind(d, Indirizzo(com[0], regionale=False), "indirizzo", stile="breve")
    d.t(", i sottoscritti agenti hanno accertato che il veicolo %s targato " % ch(MARCHI_AUTO))
    targa(d)
    d.t(" sostava in zona a rimozione forzata (art. 158 C.d.S.).\n\nProprietario / obbligato in solido: ")
    per(d, pe, "dopo etichetta", ch(["CN", "cn", "nc"]))
    d.t(", " + nato(pe) + " a ")
    luogo_nascita(d, pe)
    d.t(" il ")
    data_nascita(d, pe, ch(["barre", "lettere"]))
    d.t(", residente in ")
    ind(d, Indirizzo(), "residenza", stile=ch(["completo", "comune_prima", "maiuscolo"]))
    d.t("\nCodice fiscale: ")
    cf(d, pe)
    d.t("\nConducente: %s\n" % ch(["non identificato al momento", "assente", "non presente"]))
    d.t("Importo della sanzione: euro %d,00 (ridotto del 30%% se pagato entro 5 giorni).\nIl pagamento può essere effettuato tramite bonifico: " % N.R.choice([42, 87, 168]))
    iban(d)
    d.t("\nRicorso possibile al Prefetto o al Giudice di Pace entro 60 giorni.\nL'agente accertatore matricola %s\n" % cifre(4))


def smarrimento(d):
    pe = gente()
    d.t("Comando Stazione Carabinieri di %s\nDENUNCIA DI SMARRIMENTO\n\n" % ch(COMUNI)[0])
    d.t("L'anno %s, il giorno %s del mese di %s, alle ore %s, negli uffici del Comando in intestazione, è presente " %
        (N.lettere(N.R.choice([2025, 2026])), N.lettere(N.R.randint(2, 28)), ch(MESI), ora()))
    d.t(titolo(pe).replace("Egr. ", "").replace("Gent.ma ", ""))
    per(d, pe, "dopo titolo", ch(["nc", "CN"]))
    identita(d, pe, con_cf=p(0.5), res=Indirizzo())
    d.t(", identificato mediante ")
    k = ch(["pass", "pat", "cic"])
    d.t({"pass": "passaporto n. ", "pat": "patente di guida n. ", "cic": "carta d'identità n. "}[k])
    documento(d, k)
    d.t(", il quale denuncia quanto segue:\n\"In data %s, presumibilmente nei pressi della %s, ho smarrito il portafoglio contenente " % (data_doc(), ch(CHIESE)))
    d.t("la mia carta d'identità n. ")
    documento(d, ch(["ci", "cic"]))
    d.t(", la tessera sanitaria e la carta di credito n. ")
    carta(d)
    d.t(" che ho già provveduto a bloccare chiamando il numero verde della banca. Per eventuali ritrovamenti sono reperibile al ")
    tel(d, pe.cell())
    d.t(".\"\nLetto, confermato e sottoscritto.\n\nIL DENUNCIANTE\n")
    per(d, pe, "firma", "nc")
    d.t("\n")


def querela(d):
    q, a = gente(), gente(sesso="M")
    av = Persona()
    d.t("ALLA PROCURA DELLA REPUBBLICA PRESSO IL %s\n\nATTO DI DENUNCIA-QUERELA\n\n" % ch(ISTITUZIONI[3:5]).upper())
    d.t(sottoscritto(q))
    per(d, q, "dopo ruolo", ch(["nc", "CN"]))
    identita(d, q, res=Indirizzo())
    d.t(", rappresentato e difeso dall'avv. ")
    per(d, av, "dopo titolo", "nc")
    d.t(" del Foro di %s, con studio in " % ch(COMUNI)[0])
    ind(d, Indirizzo(regionale=False), "indirizzo", stile="completo")
    d.t(" (PEC: ")
    mail(d, N.ascii_(av.cognome).lower().replace(" ", "").replace("'", "") + "." + N.ascii_(av.nome1).lower().replace(" ", "") + "@pec.ordineavvocati" + ch(["milano", "bologna", "napoli", "roma"]) + ".it", "pec")
    d.t(")\n\nESPONE\n\n")
    d.t("che da circa %s mesi riceve messaggi offensivi e minacciosi da parte di " % N.lettere(N.R.randint(2, 9)))
    per(d, a, "prosa senza indizio", "nc")
    d.t(", residente in ")
    ind(d, Indirizzo(), "residenza", stile=ch(["completo", "breve"]))
    d.t(", utilizzatore dell'utenza ")
    tel(d, a.cell(), "senza indizio")
    d.t(". In particolare, il giorno %s il " % data_doc_lettere())
    per(d, a, "ripetuto", "c")
    d.t(" si è presentato sotto l'abitazione dell'esponente gridando frasi ingiuriose, alla presenza della vicina di casa ")
    w = gente(sesso="F")
    per(d, w, "prosa senza indizio", ch(["nc", "n"]) if False else "nc")
    d.t(", che potrà confermare i fatti.\nTanto premesso, ")
    per(d, q, "ripetuto", ch(["nc", "c"]))
    d.t(" sporge formale denuncia-querela nei confronti di ")
    per(d, a, "ripetuto", "nc")
    d.t(" per i reati di cui agli artt. 612 e 612-bis c.p., chiedendone la punizione.\n\n%s, %s\n\n" % (ch(COMUNI)[0], data_doc()))
    per(d, q, "firma", "nc")
    d.t("\n")


def sinistro_ass(d):
    pe = gente()
    cmp_ = ch(COMPAGNIE)
    d.t("Oggetto: denuncia di sinistro - polizza RC auto n. %s\n\nSpett.le %s,\n" % (cifre(10), cmp_))
    d.t(sottoscritto(pe).replace("Io ", ""))
    per(d, pe, "dopo ruolo", "nc")
    d.t(", codice fiscale ")
    cf(d, pe)
    d.t(", contraente della polizza in oggetto per il veicolo targato ")
    targa(d)
    d.t(", comunica che in data %s, in " % data_doc())
    ind(d, Indirizzo(), "indirizzo", stile=ch(["breve", "comune_prima"]))
    d.t(", è stato coinvolto in un sinistro con il veicolo targato ")
    targa(d)
    d.t(" condotto da ")
    b = gente()
    per(d, b, "prosa senza indizio", "nc")
    d.t(". Il veicolo si trova presso la carrozzeria ")
    dt = Ditta(ch(["fam", "fant"]))
    ditta(d, dt)
    d.t(", ")
    ind(d, dt.sede, "indirizzo", stile="completo")
    d.t(", disponibile per la perizia.\nChiedo che l'eventuale rimborso sia accreditato sul conto intestato a me, IBAN ")
    iban(d)
    d.t(".\nPer contatti: ")
    tel(d, pe.cell())
    d.t(" oppure ")
    mail(d, pe.email(), "personale")
    d.t(".\n\nCordiali saluti\n")
    per(d, pe, "firma", "nc")
    d.t("\n")
    d.larghezza = ch([None, 72, 64])


def ricetta(d):
    pe = gente()
    med = Persona()
    d.t("SERVIZIO SANITARIO NAZIONALE - RICETTA ELETTRONICA\nPROMEMORIA PER L'ASSISTITO\n\n")
    d.t("Cognome e Nome: ")
    per(d, pe, "dopo etichetta", "CN")
    d.t("\nIndirizzo: ")
    ind(d, Indirizzo(), "residenza", stile=ch(["maiuscolo", "completo"]))
    d.t("\nCodice Fiscale: ")
    cf(d, pe)
    d.t("\nNRE: %sA%s   Regione: %s\n" % (cifre(4), cifre(10), ch(["080", "090", "120", "150"])))
    d.t("Prescrizione: %s\nQuesito diagnostico: %s\nPriorità: %s\n" % (
        ch(["ECOGRAFIA ADDOME COMPLETO", "VISITA CARDIOLOGICA", "RX TORACE 2 PROIEZIONI", "ESAMI EMATOCHIMICI: EMOCROMO, GLICEMIA", "VISITA ORTOPEDICA"]),
        ch(["dolore addominale ricorrente", "cardiopalmo", "tosse persistente", "controllo periodico", "gonalgia dx"]), ch(["B", "D", "P"])))
    d.t("Medico prescrittore: ")
    if p(0.5):
        d.t("Dott. ")
        per(d, med, "dopo titolo", "nc")
    else:
        per(d, med, "dopo etichetta", "CN")
    d.t("  cod. reg. %s\n" % cifre(6))
    d.t("Data: %s\n" % data_doc())


def impegnativa(d):
    pe = gente()
    med = Persona()
    d.t("Caro collega,\nti invio ")
    d.t(ch(["il sig. ", "la sig.ra "]) if p(0.6) else ch(["il paziente ", "la paziente "]))
    per(d, pe, "dopo titolo", "nc")
    d.t(" (")
    data_nascita(d, pe, ch(["barre", "due"]))
    d.t(") per valutazione specialistica ")
    d.t(ch(["dermatologica di nevo atipico in regione dorsale", "neurologica per cefalea a grappolo", "gastroenterologica per epigastralgia"]))
    d.t(". ")
    per(d, pe, "ripetuto", ch(["n", "c"]) if not pe.naz else "c")
    d.t(" è in terapia con ramipril 5 mg. Ti ringrazio e ti saluto cordialmente.\n\n")
    d.t(ch(["Dr. ", "dott. ", ""]))
    per(d, med, "firma", "nc")
    d.t("\nMedico di Medicina Generale - ASL %s\nStudio: " % ch(COMUNI)[0])
    ind(d, Indirizzo(regionale=False), "indirizzo", stile="completo")
    d.t(" - tel. ")
    tel(d, tel_fisso())
    d.t("\n")
    d.larghezza = ch([None, 60])


def dimissione(d):
    pe = gente()
    m1, m2 = Persona(), Persona()
    osp = ch(["Ospedale Maggiore", "Azienda Ospedaliero-Universitaria", "Presidio Ospedaliero San Giovanni di Dio", "Ospedale Santa Maria delle Croci"])
    d.t("%s di %s\nU.O. di %s\n\nLETTERA DI DIMISSIONE\n\n" % (osp, ch(COMUNI)[0], ch(["Medicina Interna", "Cardiologia", "Ortopedia e Traumatologia", "Pneumologia"])))
    d.t("Paziente: ")
    per(d, pe, "dopo etichetta", ch(["CN", "cn", "Cn"]))
    d.t(ch(["   Nato/a il: ", "  - data di nascita "]))
    data_nascita(d, pe, ch(["barre", "punti"]))
    d.t(ch([" a ", "   Luogo di nascita: "]))
    luogo_nascita(d, pe)
    d.t("\nRicovero dal %s al %s  -  Nosologico %s\n\n" % (data_doc(), data_doc(), cifre(8)))
    d.t("Gentile Collega,\n")
    d.t("il paziente " if pe.sesso == "M" else "la paziente ")
    per(d, pe, "ripetuto", ch(["c", "nc"]))
    d.t(" è stat%s ricoverat%s per %s. Durante la degenza è stata impostata terapia con bisoprololo e furosemide. " % (
        *(("o", "o") if pe.sesso == "M" else ("a", "a")), ch(["scompenso cardiaco acuto", "polmonite comunitaria", "frattura del collo del femore"])))
    d.t("I familiari (la figlia " if p(0.5) else "I familiari (il figlio ")
    f = Persona()
    per(d, f, "prosa senza indizio", ch(["n", "nc"]))
    d.t(", cell. ")
    tel(d, tel_cell())
    d.t(") sono stati informati.\nControllo ambulatoriale tra 30 giorni presso il Poliambulatorio di ")
    ind(d, Indirizzo(regionale=False), "indirizzo", stile="breve")
    d.t(".\n\nIl Medico di reparto\nDott. ")
    per(d, m1, "firma", "nc")
    d.t("\nIl Direttore dell'U.O.\nProf. ")
    per(d, m2, "firma", ch(["nc", "i"]))
    d.t("\n")


def malattia(d):
    pe = gente()
    med = Persona()
    d.t("INPS - ATTESTATO DI MALATTIA\nNumero di protocollo: %s\n\n" % cifre(9))
    d.t("DATI DEL LAVORATORE\nCodice fiscale: ")
    cf(d, pe, "compatto")
    d.t("\nCognome: ")
    per(d, pe, "dopo etichetta", "C")
    d.t("   Nome: ")
    per(d, pe, "solo nome", "NN")
    d.t("\n")
    if p(0.5):
        d.t("Indirizzo di reperibilità durante la malattia: ")
        ind(d, Indirizzo(), "residenza", stile=ch(["interno", "maiuscolo", "completo"]))
        d.t("\nPresso: %s\n" % ch(["", "c/o " + ch(["la madre", "il padre", "la sorella"]) + " "]))
    else:
        d.t("Residenza: ")
        ind(d, Indirizzo(), "residenza", stile="maiuscolo")
        d.t("\nReperibilità: stesso indirizzo della residenza\n")
    d.t("DATI DEL CERTIFICATO\nTipo: %s\nDal: %s  Al: %s\nData dichiarata di inizio malattia: %s\n" % (
        ch(["Inizio", "Continuazione", "Ricaduta"]), data_doc(), data_doc(), data_doc()))
    d.t("Medico: ")
    per(d, med, "dopo etichetta", "CN")
    d.t("\nNote: il lavoratore può essere contattato al numero ")
    tel(d, pe.cell())
    d.t("\n")


def iscrizione_scuola(d):
    g = gente(anni=(1970, 1992))
    fi = Persona(naz=g.naz, anni=(2010, 2020))
    fi.cognome = g.cognome
    fi.cf = N.codice_fiscale(fi.cognome, fi.nomi, fi.sesso, fi.data, fi.cf[11:15])
    d.t("Al Dirigente Scolastico dell'Istituto Comprensivo \"%s\"\n\nDOMANDA DI ISCRIZIONE ALLA CLASSE %s\n\n" % (
        ch(["Don Lorenzo Milani", "Gianni Rodari", "Maria Montessori", "Leonardo da Vinci", "Santa Caterina"]), ch(["PRIMA", "SECONDA", "TERZA"])))
    d.t(sottoscritto(g))
    per(d, g, "dopo ruolo", stile_p())
    d.t(" in qualità di " + ch(["padre", "madre", "genitore", "tutore"]) + "\n\nCHIEDE\n\nl'iscrizione dell'alunn%s " % ("o" if fi.sesso == "M" else "a"))
    per(d, fi, "dopo ruolo", ch(["CN", "nc", "cn"]))
    d.t("\n\nA tal fine dichiara che l'alunno/a:\n- è nat%s a " % ("o" if fi.sesso == "M" else "a"))
    luogo_nascita(d, fi)
    d.t(" il ")
    data_nascita(d, fi, ch(["barre", "lettere"]))
    d.t("\n- codice fiscale: ")
    cf(d, fi)
    d.t("\n- è residente a ")
    ind(d, Indirizzo(), "residenza", stile="comune_prima")
    d.t("\n- recapiti del genitore: tel. ")
    tel(d, g.cell())
    d.t(", e-mail ")
    mail(d, g.email(), "personale")
    d.t("\n- altro genitore: ")
    g2 = gente(anni=(1970, 1992))
    per(d, g2, "dopo etichetta", "nc")
    d.t(" cell. ")
    tel(d, tel_cell(g2))
    d.t("\n\nScelta dell'insegnamento della religione cattolica: %s\n%s, %s\nFirma ___ " % (ch(["SÌ", "NO"]), ch(COMUNI)[0], data_doc()))
    per(d, g, "firma", "nc")
    d.t("\n")


def tesseramento(d):
    ente = Ditta("ente")
    pe = gente()
    d.t("MODULO DI TESSERAMENTO STAGIONE %d/%d\n" % (2025, 2026))
    ditta(d, ente, "maiuscolo" if p(0.3) else None) if True else None
    d.t("\nCodice affiliazione CONI %s\n\n" % cifre(6))
    campi = [("Cognome: ", lambda: per(d, pe, "dopo etichetta", "c")),
             ("Nome: ", lambda: per(d, pe, "solo nome", "nn")),
             ("Nato a: ", lambda: luogo_nascita(d, pe)),
             ("il: ", lambda: data_nascita(d, pe, ch(["barre", "punti"]))),
             ("Residente in: ", lambda: ind(d, Indirizzo(), "residenza", stile=ch(["completo", "interno", "breve"]))),
             ("Codice fiscale: ", lambda: cf(d, pe)),
             ("Cellulare: ", lambda: tel(d, pe.cell())),
             ("E-mail: ", lambda: mail(d, pe.email(), "personale"))]
    for e, fn in campi:
        riga(d, e, fn)
    d.t("Disciplina: %s   Categoria: %s\n" % (ch(["calcio a 5", "pallavolo", "nuoto", "tennis", "judo", "ginnastica artistica"]), ch(["amatori", "under 14", "master"])))
    d.t("Certificato medico agonistico rilasciato da: %s il %s\n" % (ch(["Centro di Medicina dello Sport", "Studio medico sportivo"]), data_doc()))
    d.t("Quota associativa: € %d,00 versata tramite bonifico a: " % N.R.choice([50, 80, 120, 250]))
    iban(d)
    d.t("\nFirma dell'associato ")
    per(d, pe, "firma", "nc")
    d.t("\nPer l'associazione, il Presidente ")
    per(d, Persona(), "dopo ruolo", "nc")
    d.t("\n")


def condominio(d):
    amm = gente(0.05)
    com = ch(COMUNI)[0]
    stab = Indirizzo(com, regionale=False)
    d.t("CONDOMINIO ")
    ind(d, stab, "indirizzo", stile=ch(["breve", "maiuscolo"]))
    d.t("\n\nAVVISO DI CONVOCAZIONE ASSEMBLEA ORDINARIA\n\nGentili condòmini,\nsiete convocati in assemblea il giorno %s alle ore 21:00 presso la sala parrocchiale della %s, " % (
        data_doc_lettere(), ch(CHIESE)))
    ind(d, Indirizzo(com, regionale=False), "indirizzo", stile="breve")
    d.t(", con il seguente ordine del giorno:\n1. approvazione rendiconto;\n2. lavori di rifacimento della facciata: preventivi di ")
    d1, d2 = Ditta(ch(["fam", "fant"])), Ditta(ch(["fam", "fant", "MAI"]))
    ditta(d, d1)
    d.t(" e ")
    ditta(d, d2)
    d.t(";\n3. lamentele per rumori molesti dall'appartamento int. %d (" % N.R.randint(1, 20))
    v = gente()
    per(d, v, "prosa senza indizio", ch(["nc", "cn"]))
    d.t(");\n4. varie ed eventuali.\n\nSi ricorda che le quote vanno versate sul conto condominiale ")
    iban(d)
    d.t(".\n\nRIEPILOGO MOROSITÀ\nUnità | Condòmino | Scala | Importo dovuto\n")
    for i in range(N.R.randint(3, 5)):
        c = gente()
        d.t("%d | " % N.R.randint(1, 30))
        per(d, c, "in tabella", ch(["cn", "CN", "nc"]))
        d.t(" | %s | € %d,%02d\n" % (ch("ABC"), N.R.randint(50, 2000), N.R.randint(0, 99)))
    d.t("\nL'amministratore\n")
    d.t(ch(["Rag. ", "Geom. ", "Dott. " if amm.sesso == "M" else "Dott.ssa ", ""]))
    per(d, amm, "firma", "nc")
    d.t("\nStudio: ")
    ind(d, Indirizzo(com, regionale=False), "indirizzo", stile="completo")
    d.t(" - ")
    tel(d, tel_fisso(com))
    d.t(" - ")
    mail(d, amm.email(), "personale")
    d.t("\n")


def residenza(d):
    pe = gente(0.25)
    com = ch(COMUNI)[0]
    d.t("Al Comune di %s - Ufficio Anagrafe\n\nDICHIARAZIONE DI RESIDENZA\n(art. 13, comma 1, lett. a) D.P.R. 223/1989)\n\n" % com)
    d.t("[X] Dichiarazione di residenza con provenienza da altro comune. Indicare il comune di provenienza: %s\n\n" % ch(COMUNI)[0])
    d.t("1) Cognome* ")
    per(d, pe, "dopo etichetta", "c")
    d.t("\nNome* ")
    per(d, pe, "solo nome", "nn")
    d.t("\nData di nascita* ")
    data_nascita(d, pe, ch(["barre", "punti"]))
    d.t("   Luogo di nascita* ")
    luogo_nascita(d, pe)
    d.t("\nSesso* %s   Stato civile** %s\nCittadinanza* %s   Codice Fiscale* " % (pe.sesso, ch(["celibe/nubile", "coniugato/a", "separato/a"]),
                                                                                   (N.ESTERI[pe.naz][0] if pe.naz else "italiana")))
    cf(d, pe)
    if pe.naz:
        d.t("\nPermesso di soggiorno n. ")
        documento(d, "pds")
        d.t(" rilasciato dalla Questura di %s" % ch(COMUNI)[0])
    d.t("\n\nIl/La sottoscritto/a dichiara di aver trasferito la propria dimora abituale al seguente indirizzo:\nComune %s  Prov. %s\nVia/Piazza " % (com, N.COM[com][1]))
    a = Indirizzo(com)
    d.v("residenza", "designazione regionale" if a.reg else "via e civico", a.via + " " + a.civ)
    d.t("  Scala %s  Piano %s  Interno %d\n" % (ch("ABC"), ch(["1", "2", "T"]), N.R.randint(1, 20)))
    d.t("Telefono ")
    tel(d, tel_fisso(com) if p(0.3) else pe.cell())
    d.t("  Cellulare ")
    tel(d, tel_cell(pe))
    d.t("\ne-mail/Pec ")
    mail(d, pe.email(), "personale")
    d.t("\n\nSi allegano: copia del documento d'identità n. ")
    documento(d, ch(["ci", "pass"]))
    d.t(" e contratto di locazione registrato.\nData %s   Firma del richiedente " % data_doc())
    per(d, pe, "firma", "nc")
    d.t("\n")


def dsu(d):
    dich = gente(anni=(1960, 1990))
    d.t("DICHIARAZIONE SOSTITUTIVA UNICA (DSU) - ISEE ordinario\nQuadro A - Nucleo familiare\n\n")
    d.t("Dichiarante: ")
    per(d, dich, "dopo etichetta", "CN")
    d.t("  C.F. ")
    cf(d, dich)
    d.t("\nResidenza: ")
    ind(d, Indirizzo(), "residenza", stile=ch(["completo", "maiuscolo", "interno"]))
    d.t("\n\nComponenti del nucleo:\nCognome | Nome | Codice fiscale | Data di nascita | Relazione\n")
    fam = [dich] + [Persona(naz=dich.naz, anni=(1960, 2018)) for _ in range(N.R.randint(2, 4))]
    for i, m in enumerate(fam):
        if i and p(0.7):
            m.cognome = dich.cognome if m.sesso == "M" or p(0.5) else m.cognome
            m.cf = N.codice_fiscale(m.cognome, m.nomi, m.sesso, m.data, m.cf[11:15])
        d.v("persona", "in tabella", m.cognome.upper(), (0, len(m.cognome)))
        d.t(" | ")
        d.v("persona", "in tabella", m.nomi.upper())
        d.t(" | ")
        cf(d, m, "in tabella")
        d.t(" | ")
        data_nascita(d, m, "barre", "in tabella")
        d.t(" | %s\n" % ("dichiarante" if i == 0 else ch(["coniuge", "figlio/a", "genitore", "altro"])))
    d.t("\nQuadro FC2 - Patrimonio mobiliare\nRapporto: conto corrente  Intermediario: %s\nIdentificativo rapporto (IBAN): " % ch(BANCHE))
    iban(d)
    d.t("\nSaldo al 31/12: € %d,%02d   Giacenza media: € %d,%02d\n\nFirma del dichiarante " % (N.R.randint(100, 30000), N.R.randint(0, 99), N.R.randint(100, 30000), N.R.randint(0, 99)))
    per(d, dich, "firma", "nc")
    d.t("\n")


def cedolino(d):
    dt = Ditta(ch(["fant", "fam", "MAI"]))
    pe = gente()
    d.t("CEDOLINO PAGA - %s %d\n" % (ch(MESI).upper(), N.R.choice([2025, 2026])))
    ditta(d, dt)
    d.t("   P.IVA ")
    piva(d, dt.piva)
    d.t("\nSede: ")
    ind(d, dt.sede, "indirizzo", stile="completo")
    d.t("\nPosizione INPS %s   PAT INAIL %s\n\n" % (cifre(10), cifre(8)))
    d.t("Matricola %s   Dipendente: " % cifre(4))
    per(d, pe, "dopo etichetta", ch(["CN", "Cn"]))
    d.t("\nCodice fiscale ")
    cf(d, pe)
    d.t("   Data di nascita ")
    data_nascita(d, pe, "barre")
    d.t("\nIndirizzo ")
    ind(d, Indirizzo(), "residenza", stile=ch(["maiuscolo", "completo"]))
    d.t("\nQualifica: %s   Livello: %s   CCNL: %s\n\n" % (ch(["impiegato", "operaio", "quadro", "apprendista"]), ch(["3°", "4°", "5S", "C2"]),
                                                       ch(["Commercio Terziario", "Metalmeccanico Industria", "Edilizia Artigianato"])))
    d.t("Voce | Descrizione | Ore/GG | Competenze | Trattenute\n")
    tot = 0
    for cod, des in (("0001", "Retribuzione ordinaria"), ("0050", "Straordinario 25%"), ("Z101", "Contributo IVS"), ("F020", "Ritenuta IRPEF")):
        imp = N.R.randint(50, 2200)
        tot += imp
        d.t("%s | %s | %d | %s | %s\n" % (cod, des, N.R.randint(1, 170), ("%d,00" % imp) if cod[0] != "Z" and cod[0] != "F" else "",
                                          ("%d,00" % imp) if cod[0] in "ZF" else ""))
    d.t("\nNETTO IN BUSTA € %d,%02d\nAccredito su IBAN " % (N.R.randint(900, 2600), N.R.randint(0, 99)))
    iban(d)
    d.t("\n")


def dimissioni(d):
    pe = gente()
    dt = Ditta(ch(["fant", "fam"]))
    resp = Persona()
    per(d, pe, "mittente", "nc")
    d.t("\n")
    ind(d, Indirizzo(), "residenza", stile=ch(["breve", "interno"]))
    d.t("\n")
    c = pe.__dict__.get("comune_n") or ch(COMUNI)
    d.t("\n\nSpett.le\n")
    ditta(d, dt)
    d.t("\nc.a. Ufficio Personale - " + titolo(resp).replace("il ", "").replace("la ", ""))
    per(d, resp, "dopo titolo", "nc")
    d.t("\n")
    ind(d, dt.sede, "indirizzo", stile="completo")
    d.t("\n\n%s, %s\n\nOggetto: dimissioni volontarie\n\n" % (ch(COMUNI)[0], data_doc_lettere()))
    d.t(sottoscritto(pe))
    per(d, pe, "ripetuto", "nc")
    d.t(", dipendente della Vostra società con mansione di %s dal %s, con la presente comunica le proprie dimissioni volontarie "
        "dal rapporto di lavoro, nel rispetto del periodo di preavviso previsto dal CCNL applicato. L'ultimo giorno di lavoro "
        "sarà pertanto il %s. Chiedo che le competenze di fine rapporto e il TFR vengano accreditati sul conto corrente "
        "IBAN " % (ch(["magazziniere", "impiegata amministrativa", "addetto alle vendite", "tecnico manutentore"]), data_doc(), data_doc_lettere()))
    iban(d)
    d.t(". Ringrazio ")
    per(d, resp, "ripetuto", ch(["nc", "c"]))
    d.t(" e tutti i colleghi per gli anni trascorsi insieme.\nCordiali saluti.\n\n")
    per(d, pe, "firma", "nc")
    d.t("\n")
    d.larghezza = ch([58, 66, 72, 80])


def referenze(d):
    dt = Ditta(ch(["fant", "fam", "MAI"]))
    fir = Persona()
    pe = gente()
    intestazione_ditta(d, dt, maiusc=p(0.5))
    d.t("\n%s, %s\n\nLETTERA DI REFERENZE\n\nA chi di competenza,\n\ncon la presente attesto che " % (dt.sede.com[0], data_doc_lettere()))
    d.t(ch([("il sig. " if pe.sesso == "M" else "la sig.ra "), ""]))
    per(d, pe, "dopo titolo" if d.buf[-1] else "prosa senza indizio", "nc")
    d.t(", %s a " % nato(pe))
    luogo_nascita(d, pe)
    d.t(" il ")
    data_nascita(d, pe, ch(["lettere", "barre"]))
    d.t(", ha lavorato presso la nostra azienda dal %s al %s come %s. Durante questo periodo " % (
        data_doc(), data_doc(), ch(["responsabile di magazzino", "segretaria di direzione", "cuoco capo partita", "sviluppatore software"])))
    per(d, pe, "ripetuto", ch(["n", "c", "nc"]))
    d.t(" si è distint" + ("o" if pe.sesso == "M" else "a") + " per affidabilità, puntualità e spirito di collaborazione, lavorando a stretto contatto con ")
    col = Persona()
    per(d, col, "prosa senza indizio", "nc")
    d.t(", nostro direttore tecnico. Lo raccomando senza riserve.\nPer ulteriori informazioni potete contattarmi al ")
    tel(d, tel_cell(fir))
    d.t(" o scrivere a ")
    mail(d, N.ascii_(fir.nome1).lower().replace(" ", "") + "." + N.ascii_(fir.cognome).lower().replace(" ", "").replace("'", "") + "@" + dt.dom, "aziendale")
    d.t(".\n\nDistinti saluti\n\n")
    per(d, fir, "firma", "nc")
    d.t("\n" + ch(["Amministratore Unico", "Direttore del personale", "Titolare"]) + "\n")
    d.larghezza = ch([None, 70, 62])


def sepa(d):
    cred = Ditta(ch(["fant", "MAI", "ente"]))
    pe = gente()
    d.t("MODULO PER L'ADDEBITO DIRETTO SEPA (SDD CORE)\nRiferimento del mandato: %s-%s\n\n" % (cifre(4), cifre(6)))
    d.t("Creditore: ")
    ditta(d, cred)
    d.t("\nSede: ")
    ind(d, cred.sede, "indirizzo", stile="completo")
    d.t("\n\nDATI DEL DEBITORE\nNome e cognome / Ragione sociale: ")
    per(d, pe, "dopo etichetta", stile_p())
    d.t("\nIndirizzo: ")
    ind(d, Indirizzo(), "residenza", stile=ch(["breve", "completo"]))
    d.t("\nCodice fiscale: ")
    cf(d, pe)
    d.t("\nIBAN del debitore: ")
    iban(d, forma=None)
    d.t("\nSWIFT BIC: %s\n" % ch(["BCITITMM", "UNCRITMM", "BPMOIT22", "BAPPIT21"]))
    d.t("Tipo di pagamento: ricorrente\n\nCon la sottoscrizione del presente mandato, il debitore autorizza il creditore a disporre sul conto indicato addebiti in via continuativa.\n\n")
    d.t("Luogo e data: %s, %s   Firma: " % (ch(COMUNI)[0], data_doc()))
    per(d, pe, "firma", "nc")
    d.t("\n")


def ddt(d):
    mit, des, vet = Ditta(ch(["fant", "MAI"])), Ditta(ch(["fant", "fam"])), Ditta("fam")
    d.t("DOCUMENTO DI TRASPORTO (D.d.T.) n. %s del %s\n(D.P.R. 472/96)\n\n" % (cifre(4), data_doc()))
    d.t("MITTENTE: ")
    ditta(d, mit)
    d.t(" - ")
    ind(d, mit.sede, "indirizzo", stile="completo")
    d.t(" - P.IVA ")
    piva(d, mit.piva)
    d.t("\nDESTINATARIO: ")
    ditta(d, des)
    d.t("\nLuogo di destinazione: ")
    ind(d, Indirizzo(), "indirizzo", stile=ch(["completo", "maiuscolo"]))
    d.t("\nCausale del trasporto: %s\n\n" % ch(["vendita", "conto visione", "reso", "c/lavorazione"]))
    d.t("Codice | Descrizione | UM | Quantità\n")
    for _ in range(N.R.randint(2, 5)):
        d.t("%s | %s | %s | %d\n" % (ch(["ART", "CP", "FR"]) + cifre(4), ch(["Pannello coibentato 40mm", "Tubo multistrato 16x2", "Bancale di mattoni forati",
                                                                              "Sacchi cemento 25 kg", "Profilato alluminio", "Cassetta pomodoro San Marzano"]),
                                     ch(["PZ", "MT", "KG", "NR"]), N.R.randint(1, 300)))
    d.t("\nAspetto esteriore dei beni: %s   N. colli: %d   Peso kg: %d\n" % (ch(["bancali", "scatole", "sfuso"]), N.R.randint(1, 20), N.R.randint(10, 3000)))
    d.t("Trasporto a cura del: vettore\nVettore: ")
    ditta(d, vet)
    d.t("  Targa automezzo: ")
    targa(d, "compatto" if p(0.5) else None)
    d.t("\nConducente: ")
    drv = gente(0.3)
    per(d, drv, "dopo etichetta", ch(["nc", "cn"]))
    d.t("   Cell. autista ")
    tel(d, drv.cell())
    d.t("\nData e ora inizio trasporto: %s %s\nFirma conducente ________  Firma destinatario ________\n" % (data_doc(), ora()))


def ordine(d):
    cl, fo = Ditta(), Ditta(ch(["fant", "fam", "MAI"]))
    ref = gente(0.05)
    intestazione_ditta(d, cl, maiusc=p(0.4))
    d.t("\nORDINE DI ACQUISTO N. %s/%s\nData: %s\n\nFornitore: " % (cifre(3), N.R.choice([2025, 2026]), data_doc()))
    ditta(d, fo)
    d.t("\n")
    ind(d, fo.sede, "indirizzo", stile=ch(["completo", "comune_prima"]))
    d.t("\nP.IVA ")
    piva(d, fo.piva)
    d.t("\n\nPos. | Articolo | Q.tà | Prezzo unit. | Importo\n")
    for i in range(N.R.randint(2, 4)):
        q, pr = N.R.randint(1, 50), N.R.randint(2, 900)
        d.t("%d | %s | %d | %d,00 | %d,00\n" % (i + 1, ch(["Toner laser nero", "Risma carta A4 80g", "Sedia ergonomica", "Monitor 24\"", "Guanti nitrile tg. M"]), q, pr, q * pr))
    d.t("\nConsegna presso: ")
    ind(d, Indirizzo(), "indirizzo", stile="completo")
    d.t("\nPagamento: bonifico bancario 60 gg d.f.f.m. su IBAN ")
    iban(d)
    d.t("\nReferente per l'ordine: ")
    per(d, ref, "dopo etichetta", "nc")
    d.t(" (")
    tel(d, tel_cell(ref))
    d.t(" - ")
    mail(d, N.ascii_(ref.nome1[0]).lower() + "." + N.ascii_(ref.cognome).lower().replace(" ", "").replace("'", "") + "@" + cl.dom, "aziendale")
    d.t(")\nSi prega di indicare il numero d'ordine in fattura.\n")


def preventivo(d):
    dt = Ditta(ch(["fam", "fant", "MAI"]))
    cli = gente()
    intestazione_ditta(d, dt, maiusc=True)
    d.t("\nPREVENTIVO N. %s\n\nSpett.le " % cifre(3))
    per(d, cli, "dopo titolo", ch(["nc", "cn"]))
    d.t("\n")
    casa = Indirizzo()
    ind(d, casa, "residenza", stile=ch(["completo", "interno", "comune_prima"]))
    d.t("\n\nOggetto: %s presso l'immobile di " % ch(["rifacimento bagno", "sostituzione caldaia a condensazione", "tinteggiatura interni",
                                                    "posa di pavimento in gres", "installazione impianto fotovoltaico 6 kW"]))
    ind(d, Indirizzo(), "indirizzo", stile=ch(["breve", "completo"]))
    d.t("\n\nGentile cliente, a seguito del sopralluogo del %s effettuato dal nostro tecnico " % data_doc())
    tec = Persona()
    d.t(ch(["geom. ", "p.i. ", ""]))
    per(d, tec, "dopo titolo" if d.buf[-1] else "prosa senza indizio", "nc")
    d.t(", Vi sottoponiamo la nostra migliore offerta:\n\nDescrizione | Importo\n")
    for _ in range(N.R.randint(2, 4)):
        d.t("%s | € %d,00\n" % (ch(["Demolizione e smaltimento", "Fornitura materiali", "Manodopera", "Pratiche CILA", "Noleggio ponteggio"]), N.R.randint(200, 9000)))
    d.t("\nTotale imponibile € %d,00 + IVA 10%%\nValidità dell'offerta: 30 giorni. Acconto del 30%% all'accettazione.\n\nPer accettazione: ______\n" % N.R.randint(1500, 30000))
    d.t("Il titolare\n")
    per(d, Persona(), "firma", "nc")
    d.t("\n")


def reclamo(d):
    pe = gente()
    dt = Ditta(ch(["fant", "MAI", "fam"]))
    d.t("Da: ")
    per(d, pe, "mittente", "nc")
    d.t(" <")
    mail(d, pe.email(), "in intestazione")
    d.t(">\nA: ")
    mail(d, dt.email(), "in intestazione")
    d.t("\nData: %s %s\nOggetto: Reclamo ordine n. %s - prodotto difettoso\n\n" % (data_doc(), ora(), cifre(7)))
    k = N.R.randrange(3)
    if k == 0:
        d.t("Spett.le ")
        ditta(d, dt)
        d.t(",")
    else:
        d.t(ch(["Buongiorno,", "Gentile servizio clienti,"]))
    d.t("\nvi scrivo perché la lavatrice acquistata il %s presso il vostro punto vendita di " % data_doc_lettere())
    ind(d, dt.sede, "indirizzo", stile="breve")
    d.t(" ha smesso di funzionare dopo tre settimane. Il vostro tecnico, ")
    tk = Persona()
    d.t(ch(["il sig. ", ""]))
    per(d, tk, "dopo titolo" if d.buf[-1] else "prosa senza indizio", ch(["nc", "c"]))
    d.t(", è venuto il %s ma non ha risolto nulla. Chiedo la sostituzione del prodotto o il rimborso di € %d,00 sulla carta " % (data_doc(), N.R.randint(300, 900)))
    carta(d)
    d.t(" usata per il pagamento. Altrimenti mi rivolgerò all'associazione dei consumatori.\nPotete chiamarmi al ")
    tel(d, pe.cell())
    d.t(" dopo le 18. Il prodotto si trova all'indirizzo ")
    ind(d, Indirizzo(), "residenza", stile=ch(["completo", "interno"]))
    d.t(".\n\nDistinti saluti\n")
    per(d, pe, "firma", ch(["nc", "n"]) if p(0.2) else "nc")
    d.t("\n")


def pec(d):
    dt = Ditta(ch(["fant", "fam", "MAI"]))
    av = Persona()
    cli = gente()
    d.t("POSTA CERTIFICATA: %s\n" % ch(["Diffida e messa in mora", "Trasmissione fattura elettronica", "Comunicazione ai sensi dell'art. 1454 c.c."]))
    d.t("Mittente: ")
    m_av = N.ascii_(av.cognome).lower().replace(" ", "").replace("'", "") + ch([".", ""]) + N.ascii_(av.nome1).lower().replace(" ", "") + "@pec.ordineavvocati" + ch(["bari", "torino", "firenze", "palermo"]) + ".it"
    mail(d, m_av, "pec")
    d.t("\nDestinatari: ")
    mail(d, dt.email(pec=True), "pec")
    d.t("\nData: %s %s\n\nIl giorno %s alle ore %s il messaggio \"Diffida\" è stato inviato da \"" % (data_doc(), ora(), data_doc(), ora()))
    mail(d, m_av, "pec")
    d.t("\" e indirizzato a: ")
    mail(d, dt.email(pec=True), "pec")
    d.t("\nIl messaggio originale è incluso in allegato.\n\n--- Messaggio originale ---\n")
    d.t("Spett.le ")
    ditta(d, dt)
    d.t(",\nin nome e per conto del mio assistito ")
    d.t(ch(["sig. ", "Sig. ", ""]))
    per(d, cli, "dopo titolo" if d.buf[-1] else "dopo ruolo", "nc")
    d.t(", residente in ")
    ind(d, Indirizzo(), "residenza", stile="completo")
    d.t(", Vi diffido a corrispondere entro 15 giorni la somma di € %d,00 relativa alla fattura n. %s, a mezzo bonifico sul conto IBAN " % (N.R.randint(1000, 20000), cifre(3)))
    iban(d)
    d.t(" intestato al ")
    per(d, cli, "ripetuto", ch(["c", "nc"]) if not cli.naz else "nc")
    d.t(".\nIn difetto, procederò nelle sedi competenti senza ulteriore avviso.\n\nAvv. ")
    per(d, av, "firma", "nc")
    d.t("\n")
    d.t("Studio Legale - ")
    ind(d, Indirizzo(regionale=False), "indirizzo", stile="completo")
    d.t(" - tel. ")
    tel(d, tel_fisso())
    d.t("\n")


def thread(d):
    a, b = gente(), gente()
    c = gente(0.05)
    dt = Ditta()
    dom = dt.dom
    ea = N.ascii_(a.nome1).lower().replace(" ", "") + "." + N.ascii_(a.cognome).lower().replace(" ", "").replace("'", "") + "@" + dom
    d.t("Da: ")
    per(d, b, "mittente", "nc")
    d.t(" <")
    eb = b.email()
    mail(d, eb, "in intestazione")
    d.t(">\nInviato: %s %s\nA: " % (ch(["lunedì", "martedì", "giovedì", "venerdì"]), data_doc_lettere()))
    mail(d, ea, "in intestazione")
    d.t("\nCc: ")
    per(d, c, "mittente", "nc")
    d.t("\nOggetto: R: R: sopralluogo cantiere\n\n")
    d.t(ch(["Ciao ", "Buongiorno ", "Gentile "]))
    per(d, a, "ripetuto", "n")
    d.t(",\nva bene giovedì alle 9. Porto io le chiavi del magazzino di ")
    ind(d, Indirizzo(), "indirizzo", stile=ch(["breve", "comune_prima"]))
    d.t(". Se ci sono problemi chiamami al ")
    tel(d, b.cell(), "senza indizio" if p(0.5) else None)
    d.t(".\n\n")
    per(d, b, "firma", "n")
    d.t("\n\n")
    d.t("Il giorno %s alle ore %s, " % (data_doc(), ora()))
    per(d, a, "mittente", "nc")
    d.t(" <")
    mail(d, ea, "in intestazione")
    d.t("> ha scritto:\n")
    d.t("> Ciao ")
    per(d, b, "ripetuto", "n")
    d.t(",\n> possiamo fare il sopralluogo in settimana? Avvisa anche ")
    per(d, c, "ripetuto", ch(["n", "c"]) if not c.naz else "nc")
    d.t(".\n> \n> ")
    per(d, a, "firma", "nc")
    d.t("\n> Ufficio tecnico - ")
    ditta(d, dt)
    d.t("\n> Tel. ")
    tel(d, dt.tel)
    d.t(" | Mob. ")
    tel(d, tel_cell(a))
    d.t("\n> \n> >> Il giorno %s " % data_doc())
    per(d, b, "mittente", "nc")
    d.t(" ha scritto:\n> >> Buonasera, vi confermo che la ditta ")
    dt2 = Ditta(ch(["fam", "fant"]))
    ditta(d, dt2, stile="corto")
    d.t(" ha finito il getto. Saluti\n")


def whatsapp(d):
    membri = [gente() for _ in range(N.R.randint(2, 4))]
    nomi_mostrati = []
    for m in membri:
        nomi_mostrati.append(ch(["nc", "n", "nc"]))
    giorno = data_doc()
    gg = giorno[:6] + giorno[-2:]
    tipo = ch(["wa1", "wa2", "tg"])
    d.t(ch(["Chat WhatsApp con ", "Gruppo \"%s\"\n" % ch(["Calcetto giovedì", "Condominio scala B", "Genitori 3ªA", "Famiglia"])]) if tipo != "tg" else "Telegram - cronologia esportata\n")
    if d.buf[-1] == "Chat WhatsApp con ":
        per(d, membri[1], "mittente", nomi_mostrati[1])
        d.t("\n")
    frasi = [("ciao a tutti, domani porto io le pizze", None), ("il mio nuovo numero è ", "tel"), ("ok", None),
             ("ci vediamo in ", "ind"), ("scrivimi alla mail ", "mail"), ("mandami l'iban che ti faccio il bonifico", None),
             ("eccolo ", "iban"), ("ho parlato con ", "pers"), ("la macchina nuova è targata ", "targa"), ("😂😂", None),
             ("grazie mille!!", None), ("Buon Natale a tutti 🎄", None), ("Sabato c'è la messa alla %s" % ch(CHIESE), None),
             ("chiamate pure il fisso di casa ", "fisso"), ("Arrivo tra 10 minuti", None), ("il codice fiscale di mio figlio è ", "cf")]
    R = N.R
    n = R.randint(6, 11)
    minuti = sorted(R.sample(range(7 * 60, 23 * 60), n))
    for i in range(n):
        k = R.randrange(len(membri))
        m = membri[k]
        if tipo == "wa1":
            hm = "%02d:%02d" % divmod(minuti[i], 60)
            d.t("[%s, %s:%02d] " % (gg, hm, R.randint(0, 59)))
        elif tipo == "wa2":
            d.t("%s, %02d:%02d - " % ((giorno,) + divmod(minuti[i], 60)))
        else:
            d.t("[%s %02d:%02d] " % ((giorno,) + divmod(minuti[i], 60)))
        per(d, m, "mittente", nomi_mostrati[k])
        d.t(": ")
        fr, kind = ch(frasi)
        d.t(fr)
        if kind == "tel":
            tel(d, tel_cell(m))
        elif kind == "fisso":
            tel(d, tel_fisso())
        elif kind == "ind":
            ind(d, Indirizzo(), "indirizzo", stile=ch(["breve", "comune_prima"]))
            d.t(" alle 20")
        elif kind == "mail":
            mail(d, m.email(), "personale")
        elif kind == "iban":
            iban(d)
        elif kind == "pers":
            x = gente()
            per(d, x, "prosa senza indizio", ch(["nc", "n", "nc"]))
            d.t(" e dice che va bene")
        elif kind == "targa":
            targa(d)
        elif kind == "cf":
            x = Persona(anni=(2012, 2020))
            cf(d, x)
        d.t("\n")


def chat_semplice(d):
    a, b = gente(), gente()
    d.t(ch(["Conversazione con il cliente - trascrizione\n", "Chat assistenza online\n", ""]))
    turni = N.R.randint(4, 7)
    ordine_ = [a, b]
    d.t("%s: " % "Operatore")
    d.t("Buongiorno, sono ")
    per(d, b, "prosa senza indizio", "n")
    d.t(" del servizio clienti di ")
    dt = Ditta(ch(["fant", "MAI"]))
    ditta(d, dt, stile="corto" if p(0.5) else None)
    d.t(", come posso aiutarla?\n")
    per(d, a, "mittente", ch(["n", "nc"]))
    d.t(": salve devo cambiare l'indirizzo di spedizione, il nuovo è ")
    ind(d, Indirizzo(), "residenza", stile=ch(["completo", "interno", "breve"]))
    d.t("\nOperatore: Perfetto. Mi conferma nome e cognome dell'intestatario?\n")
    per(d, a, "mittente", "n")
    d.t(": ")
    per(d, a, "prosa senza indizio", ch(["nc", "cn"]))
    d.t(", codice fiscale ")
    cf(d, a)
    d.t("\nOperatore: Grazie. Le invieremo la conferma all'indirizzo ")
    mail(d, a.email(), "personale")
    d.t(" e un SMS al ")
    tel(d, a.cell())
    d.t(".\n")
    per(d, a, "mittente", "n")
    d.t(": grazie, buona giornata\n")


def necrologio(d):
    de = gente(0.05, anni=(1925, 1950))
    d.t(ch(["È mancat%s all'affetto dei suoi cari\n\n", "Serenamente, dopo una vita di lavoro, si è spent%s\n\n", "Improvvisamente è tornat%s alla Casa del Padre\n\n"]) % ("o" if de.sesso == "M" else "a"))
    if de.sesso == "F" and p(0.5):
        d.t("")
        per(d, de, "maiuscolo", "NC")
        d.t("\nved. ")
        mar = Persona(sesso="M")
        d.v("persona", "maiuscolo" if not mar.particella else "con particella", mar.cognome.upper(), (0, len(mar.cognome)))
    else:
        per(d, de, "maiuscolo", "NC")
    d.t("\ndi anni %d\n\nNe danno il triste annuncio " % N.R.randint(75, 99))
    k = N.R.randint(1, 3)
    for i in range(k):
        ruolo = ch(["coniuge", "fratello"]) if i == 0 else "figlio"
        x = Persona(sesso=("M" if de.sesso == "F" else "F") if ruolo == "coniuge" else ch("MF"))
        if ruolo == "figlio" or (ruolo == "fratello" and p(0.7)) or (ruolo == "coniuge" and de.sesso == "M" and p(0.3)):
            x.cognome = de.cognome
        d.t({"coniuge": ("il marito " if x.sesso == "M" else "la moglie "), "fratello": ("il fratello " if x.sesso == "M" else "la sorella "),
             "figlio": ("il figlio " if x.sesso == "M" else "la figlia ")}[ruolo])
        per(d, x, "dopo ruolo", ch(["n", "nc", "nn"]))
        d.t(", ")
    d.t("i nipoti ")
    per(d, Persona(), "dopo ruolo", "n")
    d.t(" e ")
    per(d, Persona(), "prosa senza indizio", "n")
    d.t(", unitamente ai parenti tutti.\nI funerali avranno luogo %s alle ore %s partendo dall'abitazione in " % (ch(["domani", "lunedì", "sabato"]), ora()))
    ind(d, Indirizzo(), "residenza", stile=ch(["breve", "comune_prima"]))
    d.t(" per la %s.\nSi ringrazia il personale dell'Hospice %s per le amorevoli cure.\nNon fiori ma opere di bene.\n%s, %s\n" % (
        ch(CHIESE), ch(["Madonna dell'Uliveto", "San Vitale", "Il Tulipano"]), ch(COMUNI)[0], data_doc()))
    d.t("Onoranze funebri ")
    ditta(d, Ditta("fam"))
    d.t(" - ")
    tel(d, tel_fisso(), "senza indizio")
    d.t("\n")


def nozze(d):
    a, b = Persona(sesso="M"), gente(0.1, sesso="F")
    pa = [Persona(), Persona()]
    d.t(ch(["I genitori ", "Le famiglie "]))
    for i, g in enumerate(pa):
        per(d, g, "dopo ruolo", "nc")
        d.t(" e " if i == 0 else "")
    d.t("\nannunciano il matrimonio dei loro figli\n\n")
    per(d, a, "maiuscolo", ch(["n", "NC"]))
    d.t(" e ")
    per(d, b, "maiuscolo", ch(["n", "NC"]))
    d.t("\n\nche sarà celebrato %s alle ore %s nella %s.\nDopo la cerimonia gli sposi saranno lieti di salutare parenti e amici presso " % (
        ch(["sabato " + data_doc_lettere(), "il giorno " + data_doc_lettere()]), ora(), ch(CHIESE)))
    loc = Ditta("fant")
    loc.nome = ch(["Ristorante La Pergola", "Villa Ca' Bianca", "Agriturismo Il Poggio", "Tenuta San Michele", "Hotel Belvedere", "Trattoria Da Nando"])
    ditta(d, loc, "senza forma giuridica")
    d.t(", ")
    ind(d, Indirizzo(), "indirizzo", stile=ch(["completo", "comune_prima"]))
    d.t(".\n\nCasa sposi: ")
    ind(d, Indirizzo(), "residenza", stile=ch(["completo", "interno"]))
    d.t("\nR.S.V.P. ")
    per(d, pa[0], "ripetuto", "n")
    d.t(" ")
    tel(d, tel_cell())
    d.t(" - ")
    per(d, pa[1], "ripetuto", "n")
    d.t(" ")
    tel(d, tel_cell())
    d.t("\nLista nozze: IBAN ")
    iban(d)
    d.t(" intestato agli sposi\n")


def testamento(d):
    t = Persona(anni=(1930, 1960))
    d.t("TESTAMENTO OLOGRAFO\n\n")
    d.t("Io sottoscritt%s " % ("o" if t.sesso == "M" else "a"))
    per(d, t, "dopo ruolo", "nc")
    d.t(", %s a " % nato(t))
    luogo_nascita(d, t)
    d.t(" il ")
    data_nascita(d, t, ch(["notarile", "lettere"]))
    d.t(" e residente in ")
    ind(d, Indirizzo(), "residenza", stile="comune_prima")
    d.t(", nel pieno possesso delle mie facoltà mentali, dispongo per il tempo in cui avrò cessato di vivere quanto segue.\n")
    eredi = [Persona() for _ in range(N.R.randint(2, 3))]
    for e in eredi:
        if p(0.6):
            e.cognome = t.cognome
    d.t("Nomino eredi in parti uguali i miei figli ")
    for i, e in enumerate(eredi):
        per(d, e, "dopo ruolo" if i == 0 else "prosa senza indizio", "n" if p(0.4) else "nc")
        d.t(", " if i < len(eredi) - 2 else (" e " if i == len(eredi) - 2 else ""))
    d.t(".\nLascio a titolo di legato a ")
    amica = gente(0.2)
    per(d, amica, "prosa senza indizio", "nc")
    d.t(", che mi ha assistito negli ultimi anni, l'appartamento sito in ")
    ind(d, Indirizzo(), "indirizzo", stile=ch(["completo", "interno"]))
    d.t(" e la somma depositata sul conto ")
    iban(d)
    d.t(".\nNomino esecutore testamentario il notaio ")
    per(d, Persona(), "dopo ruolo", "nc")
    d.t(" di %s.\nRevoco ogni mia precedente disposizione.\n\n%s, lì %s\n\n" % (ch(COMUNI)[0], ch(COMUNI)[0], data_doc_lettere()))
    per(d, t, "firma", "nc")
    d.t("\n")
    d.larghezza = ch([50, 56, None])


def procura(d):
    a, b = gente(), gente()
    dt = Ditta(ch(["fant", "fam"]))
    d.t("Repertorio n. %s      Raccolta n. %s\n\nPROCURA SPECIALE\nREPUBBLICA ITALIANA\n\n" % (cifre(5), cifre(4)))
    d.t("L'anno %s, il giorno %s del mese di %s, in %s, nel mio studio in " % (N.lettere(2026), N.lettere(N.R.randint(2, 28)), ch(MESI), ch(COMUNI)[0]))
    ind(d, Indirizzo(regionale=False), "indirizzo", stile="breve")
    d.t(".\nInnanzi a me, dott. ")
    no = Persona(sesso="M")
    per(d, no, "dopo titolo", "nc")
    d.t(", notaio in %s, iscritto nel Collegio Notarile di %s,\nè presente il signor " % (ch(COMUNI)[0], ch(COMUNI)[0]) if a.sesso == "M" else
        ", notaio in %s, iscritto nel Collegio Notarile di %s,\nè presente la signora " % (ch(COMUNI)[0], ch(COMUNI)[0]))
    per(d, a, "dopo titolo", ch(["NC", "nc"]))
    d.t(", %s a " % nato(a))
    luogo_nascita(d, a, ch(["c", "cp", "M"]))
    d.t(" il giorno ")
    data_nascita(d, a, "notarile")
    d.t(", domiciliat%s in " % ("o" if a.sesso == "M" else "a"))
    ind(d, Indirizzo(), "residenza", stile=ch(["comune_prima", "completo"]))
    d.t(", codice fiscale ")
    cf(d, a)
    d.t(", cittadin%s %s, della cui identità personale io notaio sono certo.\n" % ("o" if a.sesso == "M" else "a", "italian" + ("o" if a.sesso == "M" else "a") if not a.naz else N.ESTERI[a.naz][0].lower()))
    d.t("Il comparente, con il presente atto, nomina e costituisce suo procuratore speciale ")
    per(d, b, "prosa senza indizio", ch(["nc", "NC"]))
    d.t(", %s a " % nato(b))
    luogo_nascita(d, b)
    d.t(" il ")
    data_nascita(d, b, ch(["lettere", "barre"]))
    d.t(", affinché in suo nome e per suo conto venda alla società ")
    ditta(d, dt)
    d.t(", con sede in ")
    ind(d, dt.sede, "indirizzo", stile="comune_prima")
    d.t(", partita IVA ")
    piva(d, dt.piva)
    d.t(", l'autorimessa sita in ")
    ind(d, Indirizzo(), "indirizzo", stile="breve")
    d.t(", censita al Catasto Fabbricati al foglio %d, particella %d, subalterno %d, categoria C/6.\n" % (N.R.randint(1, 99), N.R.randint(1, 999), N.R.randint(1, 40)))
    d.t("Il presente atto, da me letto al comparente, viene sottoscritto alle ore %s.\n\nF.to " % ora())
    per(d, a, "firma", "nc")
    d.t("\nF.to ")
    per(d, no, "firma", "nc")
    d.t(" notaio\n")


def gara(d):
    dt = Ditta(ch(["fant", "MAI", "fam"]))
    lr = gente(0.05)
    d.t("ALLEGATO A - DOMANDA DI PARTECIPAZIONE E DICHIARAZIONI\nProcedura aperta per l'affidamento del servizio di %s - CIG %s\n\n" % (
        ch(["manutenzione del verde pubblico", "refezione scolastica", "pulizia degli immobili comunali", "trasporto scolastico"]), cifre(10)))
    d.t(sottoscritto(lr))
    per(d, lr, "dopo ruolo", ch(["nc", "CN"]))
    identita(d, lr)
    d.t("\nin qualità di legale rappresentante dell'operatore economico ")
    ditta(d, dt)
    d.t("\ncon sede legale in ")
    ind(d, dt.sede, "indirizzo", stile=ch(["comune_prima", "completo", "maiuscolo"]))
    d.t("\ncodice fiscale / partita IVA ")
    piva(d, dt.piva)
    d.t("\ntelefono ")
    tel(d, dt.tel)
    d.t("  PEC ")
    mail(d, dt.email(pec=True), "pec")
    d.t("\n\nCHIEDE di partecipare alla procedura in oggetto come ")
    d.t(ch(["impresa singola.", "mandataria di un raggruppamento temporaneo con la mandante "]))
    if d.buf[-1].endswith("mandante "):
        d2 = Ditta(ch(["fant", "fam"]))
        ditta(d, d2)
        d.t(" (P.IVA ")
        piva(d, d2.piva)
        d.t(").")
    d.t("\n\nDICHIARA\n- che i soggetti di cui all'art. 94 del Codice sono:\n")
    d.t("Nome | Cognome | Luogo di nascita | Data di nascita | Carica\n")
    for _ in range(N.R.randint(2, 4)):
        x = gente(0.05)
        d.v("persona", "in tabella", x.nomi)
        d.t(" | ")
        d.v("persona", "in tabella", x.cognome, (0, len(x.cognome)))
        d.t(" | ")
        luogo_nascita(d, x, "c", "in tabella")
        d.t(" | ")
        data_nascita(d, x, "barre", "in tabella")
        d.t(" | %s\n" % ch(["socio", "amministratore", "direttore tecnico", "procuratore"]))
    d.t("- di essere iscritto alla %s di %s;\n- che il conto dedicato ai sensi della L. 136/2010 è: " % ("Camera di Commercio", ch(COMUNI)[0]))
    iban(d)
    d.t("\n\nFirmato digitalmente da ")
    per(d, lr, "firma", "CN")
    d.t("\n")


def box(d):
    loc, cond = gente(), gente()
    d.t("CONTRATTO DI LOCAZIONE DI AUTORIMESSA\n\nTra\n")
    per(d, loc, "dopo ruolo" if p(0.5) else "dopo titolo", ch(["nc", "CN"]))
    d.t(", C.F. ")
    cf(d, loc)
    d.t(", residente a ")
    ind(d, Indirizzo(), "residenza", stile="comune_prima")
    d.t(", di seguito \"locatore\"\ne\n")
    per(d, cond, "dopo ruolo", ch(["nc", "cn"]))
    d.t(", " + nato(cond) + " a ")
    luogo_nascita(d, cond)
    d.t(" il ")
    data_nascita(d, cond)
    d.t(", documento ")
    documento(d)
    d.t(", di seguito \"conduttore\"\n\nsi conviene quanto segue:\n1) Il locatore concede in locazione il box auto sito in ")
    ind(d, Indirizzo(), "indirizzo", stile=ch(["completo", "interno", "breve"]))
    d.t(", piano interrato, posto n. %d, per il ricovero del veicolo targato " % N.R.randint(1, 60))
    targa(d)
    d.t(".\n2) Il canone mensile è fissato in € %d,00, da versarsi entro il giorno 5 di ogni mese mediante bonifico sul conto " % N.R.randint(60, 180))
    iban(d)
    d.t(".\n3) Il contratto ha durata di un anno dal %s e si rinnova tacitamente.\n4) È vietato il deposito di materiale infiammabile.\n\n" % data_doc())
    d.t("Letto, approvato e sottoscritto.\nIl locatore ")
    per(d, loc, "firma", "nc")
    d.t("        Il conduttore ")
    per(d, cond, "firma", "nc")
    d.t("\n")


def voltura(d):
    pe, prec = gente(), gente()
    forn = ch(["Enel Energia", "Hera Comm", "A2A Energia", "Iren Mercato", "Edison Energia"])
    d.t("%s - RICHIESTA DI VOLTURA\nFornitura: %s\n\n" % (forn, ch(["energia elettrica", "gas naturale"])))
    riga(d, "Nuovo intestatario: ", lambda: per(d, pe, "dopo etichetta", stile_p()))
    riga(d, "Codice fiscale: ", lambda: cf(d, pe))
    riga(d, "Data di nascita: ", lambda: data_nascita(d, pe, ch(["barre", "punti", "lettere"])))
    riga(d, "Comune di nascita: ", lambda: luogo_nascita(d, pe))
    riga(d, "Indirizzo di fornitura: ", lambda: ind(d, Indirizzo(), "residenza", stile=ch(["completo", "interno", "maiuscolo"])))
    d.t("Codice POD/PDR: %s\nLettura contatore: %s\n" % ("IT001E" + cifre(8) if p(0.5) else cifre(14), cifre(5)))
    riga(d, "Precedente intestatario: ", lambda: per(d, prec, "dopo etichetta", ch(["CN", "cn"])))
    riga(d, "Recapito telefonico: ", lambda: tel(d, pe.cell()))
    riga(d, "Indirizzo e-mail per la bolletta web: ", lambda: mail(d, pe.email(), "personale"))
    d.t("Modalità di pagamento: addebito diretto SEPA sul conto ")
    iban(d)
    d.t("\nDocumento di riconoscimento: ")
    documento(d)
    d.t("\nTitolo di possesso dell'immobile: %s\n\nData %s   Firma " % (ch(["proprietà", "locazione", "comodato d'uso"]), data_doc()))
    per(d, pe, "firma", "nc")
    d.t("\n")


def tabella(d):
    tipo = ch(["soci", "clienti", "dipendenti", "volontari"])
    d.t(ch(["Foglio1\n", "elenco_%s_2026.xlsx - Foglio 1\n" % tipo, ""]))
    col = ch([["Nome", "Cognome", "Telefono", "Indirizzo"], ["Cognome", "Nome", "Cellulare", "E-mail", "Codice fiscale"],
              ["N.", "Nominativo", "Data nascita", "Luogo nascita", "Residenza"], ["Ragione sociale", "P.IVA", "Referente", "Telefono", "Email"],
              ["Cognome e nome", "CF", "IBAN", "Targa"]])
    d.t(" | ".join(col) + "\n")
    for i in range(N.R.randint(5, 10)):
        pe = gente()
        dt = Ditta()
        cells = []
        for j, c in enumerate(col):
            if j:
                d.t(" | ")
            if c == "Nome":
                d.v("persona", "in tabella", pe.nomi)
            elif c == "Cognome":
                d.v("persona", "in tabella", pe.cognome.upper() if p(0.3) else pe.cognome, (0, len(pe.cognome)))
            elif c in ("Nominativo", "Cognome e nome", "Referente"):
                s, cog = pe.rende(ch(["cn", "CN", "nc"]))
                d.v("persona", "in tabella", s, cog)
            elif c in ("Telefono", "Cellulare"):
                tel(d, tel_cell(pe) if c == "Cellulare" or p(0.6) else tel_fisso(), "in tabella")
            elif c == "Indirizzo":
                ind(d, Indirizzo(), "residenza", stile=ch(["breve", "completo"]), forma="in tabella")
            elif c == "Residenza":
                ind(d, Indirizzo(), "residenza", stile="completo", forma="in tabella")
            elif c in ("E-mail", "Email"):
                mail(d, pe.email() if c == "E-mail" else dt.email(), "in tabella")
            elif c in ("Codice fiscale", "CF"):
                cf(d, pe, "in tabella")
            elif c == "N.":
                d.t(str(i + 1))
            elif c == "Data nascita":
                data_nascita(d, pe, ch(["barre", "punti"]), "in tabella")
            elif c == "Luogo nascita":
                luogo_nascita(d, pe, forma="in tabella")
            elif c == "Ragione sociale":
                ditta(d, dt, "in tabella")
            elif c == "P.IVA":
                piva(d, dt.piva, "in tabella")
            elif c == "IBAN":
                iban(d, forma="in tabella")
            elif c == "Targa":
                targa(d, "in tabella")
        d.t("\n")


def firma_mail(d):
    pe = gente(0.1)
    dt = Ditta()
    d.t(ch(["Buongiorno,\nin allegato trovate il verbale della riunione di %s.\n" % ch(MESI), "Ciao,\nti giro la documentazione richiesta.\n",
            "Gentili colleghi,\nvi ricordo la scadenza di venerdì per le note spese.\n"]))
    d.t("Un saluto\n\n--\n")
    per(d, pe, "firma", ch(["nc", "NC"]))
    d.t("\n%s\n" % ch(["Responsabile Amministrazione", "Project Manager", "Ufficio Acquisti", "Key Account Italia Nord"]))
    ditta(d, dt)
    d.t("\n")
    ind(d, dt.sede, "indirizzo", stile=ch(["completo", "maiuscolo", "comune_prima"]))
    d.t("\n" + ch(["T ", "Tel. ", "Phone: "]))
    tel(d, dt.tel)
    d.t(ch([" | M ", "\nCell. ", " - Mob. "]))
    tel(d, pe.cell())
    d.t("\n")
    mail(d, N.ascii_(pe.nome1[0] + pe.cognome).lower().replace(" ", "").replace("'", "") + "@" + dt.dom, "aziendale")
    d.t("\nwww.%s\n\nQuesta e-mail e i suoi allegati sono riservati al destinatario. Ai sensi del Regolamento UE 2016/679 (GDPR)...\n" % dt.dom)


def annuncio(d):
    pe = gente()
    d.t(ch(["VENDO ", "Vendo ", "Privato vende "]))
    d.t("%s anno %d, km %d, unico proprietario, tagliandi regolari. Targa " % (ch(MARCHI_AUTO), N.R.randint(2008, 2022), N.R.randint(20, 210) * 1000))
    targa(d)
    d.t(". Visibile a ")
    ind(d, Indirizzo(), "indirizzo", stile=ch(["comune_prima", "breve"]))
    d.t(". Prezzo trattabile. ")
    d.t(ch(["Chiamare ", "Tel. ", "Contattare "]))
    per(d, pe, "dopo etichetta" if d.buf[-1] == "Contattare " else "prosa senza indizio", ch(["n", "nc"]))
    d.t(" ")
    tel(d, pe.cell(), "senza indizio")
    d.t(ch([" ore pasti", " no perditempo", " anche WhatsApp", ""]))
    d.t("\n")


def nota_spese(d):
    pe = gente(0.05)
    dt = Ditta()
    d.t("NOTA SPESE TRASFERTA\n")
    ditta(d, dt, "maiuscolo" if p(0.3) else None)
    d.t("\nDipendente: ")
    per(d, pe, "dopo etichetta", stile_p())
    d.t("   Centro di costo: %s\nPeriodo: dal %s al %s   Destinazione: %s\n\n" % (cifre(4), data_doc(), data_doc(), ch(COMUNI)[0]))
    d.t("Data | Descrizione | Pagamento | Importo\n")
    cartaa = N.carta_num()
    for _ in range(N.R.randint(3, 6)):
        d.t("%s | %s | %s | %d,%02d\n" % (data_doc(), ch(["Treno Frecciarossa", "Hotel 2 notti", "Pranzo con cliente", "Taxi", "Carburante", "Parcheggio"]),
                                          ch(["carta aziendale", "contanti", "carta personale"]), N.R.randint(5, 400), N.R.randint(0, 99)))
    d.t("\nCarta aziendale n. ")
    carta(d)
    d.t("\nVeicolo proprio targa ")
    targa(d)
    d.t(" - km percorsi %d\nRimborso su IBAN " % N.R.randint(50, 900))
    iban(d)
    d.t("\nApprovato da: ")
    per(d, Persona(), "dopo etichetta", "nc")
    d.t("\n")


def autorizzazione_carta(d):
    pe = gente()
    hotel = Ditta("fant")
    d.t("MODULO DI AUTORIZZAZIONE ADDEBITO CARTA DI CREDITO\n")
    ditta(d, hotel)
    d.t(" - ")
    ind(d, hotel.sede, "indirizzo", stile="completo")
    d.t("\n\nIntestatario della carta: ")
    per(d, pe, "dopo etichetta", ch(["NC", "nc"]))
    d.t("\nTipo carta: %s\nNumero carta: " % ch(["Visa", "Mastercard", "American Express"]))
    carta(d)
    d.t("\nScadenza: %02d/%02d   CVV: ***\nIndirizzo di fatturazione: " % (N.R.randint(1, 12), N.R.randint(26, 31)))
    ind(d, Indirizzo(), "residenza", stile=ch(["completo", "interno"]))
    d.t("\nTelefono: ")
    tel(d, pe.cell())
    d.t("   E-mail: ")
    mail(d, pe.email(), "personale")
    d.t("\nAutorizzo l'addebito di € %d,00 per il soggiorno dal %s al %s.\nFirma " % (N.R.randint(100, 2000), data_doc(), data_doc()))
    per(d, pe, "firma", "nc")
    d.t("\n")


def verbale_consegna_lettera(d):
    """Lettera commerciale con intestazione in maiuscolo e corpo a capo a larghezza fissa."""
    dt = Ditta(ch(["MAI", "fam", "fant"]))
    cli = Ditta(ch(["fant", "fam"]))
    ref = gente(0.1)
    intestazione_ditta(d, dt, maiusc=True)
    d.t("\nSpett.le ")
    ditta(d, cli)
    d.t("\nalla c.a. di " + titolo(ref).replace("Egr. ", "").replace("Gent.ma ", "").replace("il ", "").replace("la ", ""))
    per(d, ref, "dopo titolo", "nc")
    d.t("\n")
    ind(d, cli.sede, "indirizzo", stile="completo")
    d.t("\n\nOggetto: sollecito di pagamento fattura n. %s del %s\n\n" % (cifre(3), data_doc()))
    d.t("Egregi Signori, dalle nostre verifiche contabili risulta tuttora insoluta la fattura in oggetto, emessa nei confronti di ")
    ditta(d, cli, stile="corto")
    d.t(" per la fornitura consegnata presso il Vostro magazzino di ")
    ind(d, Indirizzo(), "indirizzo", stile=ch(["completo", "breve"]))
    d.t(". Vi preghiamo di provvedere al saldo entro dieci giorni mediante bonifico sul conto corrente intestato a ")
    ditta(d, dt, "ripetuto")
    d.t(" presso %s, IBAN " % ch(BANCHE))
    iban(d)
    d.t(". Per chiarimenti potete rivolgervi alla nostra ")
    x = gente(0.05, sesso="F")
    d.t(ch(["sig.ra ", "collaboratrice "]))
    per(d, x, "dopo titolo" if d.buf[-1] == "sig.ra " else "dopo ruolo", "nc")
    d.t(" dell'ufficio amministrativo, al numero ")
    tel(d, tel_fisso(dt.sede.com[0]))
    d.t(". Qualora abbiate già provveduto, vogliate considerare nulla la presente.\n\nDistinti saluti\n\n")
    per(d, Persona(), "firma", "nc")
    d.t("\n")
    d.larghezza = ch([60, 68, 76])


def consenso(d):
    pe = gente()
    tut = gente(anni=(1965, 1990)) if p(0.4) else None
    st = Ditta(ch(["fam", "ente", "fant"]))
    d.t("INFORMATIVA E CONSENSO AL TRATTAMENTO DEI DATI PERSONALI (art. 13 Reg. UE 2016/679)\n\nTitolare del trattamento: ")
    ditta(d, st)
    d.t(", ")
    ind(d, st.sede, "indirizzo", stile="completo")
    d.t(", e-mail ")
    mail(d, st.email(), "aziendale")
    d.t("\n\n")
    d.t(sottoscritto(pe).replace("Io ", ""))
    per(d, pe, "dopo ruolo", stile_p())
    d.t(", %s il " % nato(pe))
    data_nascita(d, pe, ch(["barre", "lettere", "primo", "punti"]))
    d.t(" a ")
    luogo_nascita(d, pe)
    if tut:
        d.t(", in qualità di esercente la responsabilità genitoriale, ")
        d.t("insieme a ")
        per(d, tut, "prosa senza indizio", "nc")
    d.t(",\n[X] presta il consenso   [ ] nega il consenso\nal trattamento dei dati relativi alla salute per le finalità di cura indicate nell'informativa, e alla ricezione di comunicazioni al numero ")
    tel(d, pe.cell())
    d.t(".\n\nData %s        Firma leggibile " % data_doc())
    per(d, pe, "firma", ch(["nc", "cn"]))
    d.t("\n")


MODELLI = [
    ("constatazione amichevole di incidente", cid, 11),
    ("verbale di polizia municipale", verbale_pm, 11),
    ("denuncia di smarrimento", smarrimento, 10),
    ("denuncia-querela", querela, 10),
    ("denuncia di sinistro all'assicurazione", sinistro_ass, 10),
    ("promemoria di ricetta elettronica", ricetta, 10),
    ("richiesta di visita specialistica", impegnativa, 9),
    ("lettera di dimissione ospedaliera", dimissione, 10),
    ("attestato di malattia", malattia, 10),
    ("domanda di iscrizione scolastica", iscrizione_scuola, 10),
    ("modulo di tesseramento sportivo", tesseramento, 10),
    ("avviso condominiale", condominio, 10),
    ("dichiarazione di residenza all'anagrafe", residenza, 10),
    ("DSU per l'ISEE", dsu, 10),
    ("cedolino paga", cedolino, 10),
    ("lettera di dimissioni", dimissioni, 10),
    ("lettera di referenze", referenze, 10),
    ("mandato SEPA", sepa, 10),
    ("documento di trasporto", ddt, 10),
    ("ordine di acquisto", ordine, 10),
    ("preventivo", preventivo, 10),
    ("reclamo di un cliente", reclamo, 10),
    ("ricevuta di PEC", pec, 10),
    ("e-mail con risposte citate", thread, 10),
    ("esportazione di chat", whatsapp, 14),
    ("chat di assistenza clienti", chat_semplice, 8),
    ("necrologio", necrologio, 10),
    ("partecipazione di nozze", nozze, 8),
    ("testamento olografo", testamento, 8),
    ("procura speciale notarile", procura, 8),
    ("domanda di partecipazione a gara d'appalto", gara, 9),
    ("contratto di locazione di box auto", box, 9),
    ("richiesta di voltura utenza", voltura, 9),
    ("tabella esportata da foglio di calcolo", tabella, 14),
    ("firma in calce a e-mail", firma_mail, 9),
    ("annuncio di vendita tra privati", annuncio, 8),
    ("nota spese di trasferta", nota_spese, 8),
    ("autorizzazione di addebito su carta", autorizzazione_carta, 8),
    ("sollecito di pagamento", verbale_consegna_lettera, 9),
    ("consenso al trattamento dei dati", consenso, 8),
]


def controlla(doc):
    t = doc["testo"]
    fine_prec = -1
    for v in sorted(doc["valori"], key=lambda r: r["inizio"]):
        assert v["categoria"] in N.CATEGORIE, v
        assert 0 <= v["inizio"] < v["fine"] <= len(t), (doc["id"], v)
        assert v["inizio"] >= fine_prec, ("sovrapposizione", doc["id"], v)
        fine_prec = v["fine"]
        s = t[v["inizio"]:v["fine"]]
        assert s == s.strip() and s, (doc["id"], repr(s))
        assert v["forma"] and v["forma"] == v["forma"].lower(), v
        if "cognome" in v:
            assert v["categoria"] == "persona"
            a, b = v["cognome"]
            assert v["inizio"] <= a < b <= v["fine"], (doc["id"], v)
            assert t[a:b].strip() == t[a:b]
        k = "".join(s.split()).upper()
        if v["categoria"] == "codice fiscale":
            assert len(k) == 16 and N.controllo_cf(k[:15]) == k[15], (doc["id"], s)
        elif v["categoria"] == "partita IVA":
            k = k[2:] if k.startswith("IT") else k
            assert len(k) == 11 and N.valida_piva(k), (doc["id"], s)
        elif v["categoria"] == "IBAN":
            assert N.valida_iban(k), (doc["id"], s)
        elif v["categoria"] == "carta":
            assert N.luhn_ok(k.replace("-", "")), (doc["id"], s)


def main():
    N.R = random.Random(SEME)
    docs = []
    for tipo, fn, quanti in MODELLI:
        for _ in range(quanti):
            d = Doc(tipo)
            fn(d)
            testo = d.testo()
            assert d.n == len("".join(d.buf)) == len(testo), tipo
            docs.append({"tipo": tipo, "testo": testo, "valori": d.vals})
    ordine_ = list(range(len(docs)))
    N.R.shuffle(ordine_)
    docs = [docs[i] for i in ordine_]
    for i, doc in enumerate(docs):
        doc = {"id": "B-%04d" % (i + 1), "tipo": doc["tipo"], "testo": doc["testo"],
               "valori": sorted(doc["valori"], key=lambda r: r["inizio"])}
        docs[i] = doc
        controlla(doc)
    uscita = os.path.join(os.path.dirname(os.path.abspath(__file__)), "insieme.jsonl")
    with open(uscita, "w", encoding="utf-8", newline="\n") as f:
        for doc in docs:
            f.write(json.dumps(doc, ensure_ascii=False) + "\n")
    cat = collections.Counter(v["categoria"] for d in docs for v in d["valori"])
    forme = collections.Counter((v["categoria"], v["forma"]) for d in docs for v in d["valori"])
    tipi = collections.Counter(d["tipo"] for d in docs)
    print("documenti: %d   tipi: %d   valori: %d" % (len(docs), len(tipi), sum(cat.values())))
    print("\n== per categoria")
    for c in N.CATEGORIE:
        print("%-18s %5d" % (c, cat[c]))
    print("\n== per categoria e forma")
    for (c, f), n in sorted(forme.items()):
        print("%-18s %-34s %5d" % (c, f, n))
    print("\n== etichette di forma distinte: %d" % len({f for _, f in forme}))
    print("\n== per tipo di documento")
    for t, n in sorted(tipi.items()):
        print("%-46s %4d" % (t, n))


if __name__ == "__main__":
    main()
