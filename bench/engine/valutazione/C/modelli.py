# Modelli di documenti dell'insieme C. Ogni funzione riceve un random.Random
# e restituisce un Doc.
from nucleo import *


# ------------------------------------------------------------ blocchi comuni
def CF(d, r, p):
    x = r.random()
    if x < 0.75:
        d.v("codice fiscale", "compatto", p.cf)
    elif x < 0.9:
        c = p.cf
        d.v("codice fiscale", "spaziato", c[:3] + " " + c[3:6] + " " + c[6:11] + " " + c[11:])
    else:
        d.v("codice fiscale", "minuscolo", p.cf.lower())


def PIVA(d, r, pi=None):
    pi = pi or partita_iva(r)
    x = r.random()
    if x < 0.6:
        d.v("partita IVA", "compatto", pi)
    elif x < 0.85:
        d.v("partita IVA", "con prefisso IT", "IT" + pi)
    else:
        d.v("partita IVA", "spaziato", pi[:3] + " " + pi[3:7] + " " + pi[7:])


def IBAN(d, r, estero=False, abi=None):
    ib = iban_estero(r) if estero else iban_it(r, abi)
    assert iban_valido(ib)
    x = r.random()
    if estero:
        d.v("IBAN", "estero", " ".join(ib[i:i + 4] for i in range(0, len(ib), 4)) if x < 0.5 else ib)
    elif x < 0.4:
        d.v("IBAN", "compatto", ib)
    elif x < 0.8:
        d.v("IBAN", "a gruppi", " ".join(ib[i:i + 4] for i in range(0, len(ib), 4)))
    else:
        d.v("IBAN", "per componenti", ib[:2] + " " + ib[2:4] + " " + ib[4] + " " + ib[5:10] + " " + ib[10:15] + " " + ib[15:])


def TEL(d, r, p, forzato=None):
    if forzato == "fisso":
        t, f = tel_fisso(r)
    elif forzato == "estero":
        t, f = tel_estero(r)
    else:
        t, f = tel_qualsiasi(r, p)
    d.v("telefono", f, t)


def MAIL(d, r, p, forma=None):
    e = email_persona(r, p)
    if forma is None:
        forma = "semplice" if any(ch.isdigit() for ch in e) is False else "con cifre"
        if r.random() < 0.08:
            e, forma = e.upper(), "maiuscolo"
    d.v("e-mail", forma, e)


def PEC(d, r, p):
    e = nome_ascii(p.nome)[:1] + "." + nome_ascii(p.cognome) + "@" + r.choice(["pec.it", "legalmail.it", "pec.libero.it", "postacert.it"])
    d.v("e-mail", "pec", e)


def CARTA(d, r, c):
    if r.random() < 0.55:
        d.v("carta", "a gruppi", carta_gruppi(c))
    else:
        d.v("carta", "compatto", c)


def DITTA(d, r, nome=None):
    nome = nome or r.choice(DITTE)
    if nome.isupper():
        f = "maiuscolo"
    elif re.search(r"(?i)s\.?r\.?l|s\.?p\.?a|s\.?n\.?c|s\.?a\.?s|coop|s\.s\.", nome):
        f = "forma societaria"
    else:
        f = "senza forma societaria"
    if r.random() < 0.1 and f != "maiuscolo":
        nome, f = nome.upper(), "maiuscolo"
    d.v("ditta", f, nome)
    return nome


def ASSOC(d, r, nome=None):
    nome = nome or r.choice(ASSOCIAZIONI)
    d.v("ditta", "associazione o ente", nome)
    return nome


def RES(d, r, a=None, stile=None, cat="residenza"):
    a = a or indirizzo(r)
    t, f = ind_testo(r, a, stile)
    d.v(cat, f, t)
    return a


def NASC(d, r, p, etichetta=False):
    """'nato a X il Y'"""
    t, f = luogo_testo(r, p)
    if etichetta:
        d.t("Luogo di nascita: ")
        d.v("luogo di nascita", f, t)
        d.t("\nData di nascita: ")
        t2, f2 = data_testo(r, p)
        d.v("data di nascita", f2, t2)
        return
    prep = "in " if p.luogo[1] is None and t == p.luogo[0] else "a "
    d.t(nato(p) + " " + prep)
    d.v("luogo di nascita", f, t)
    t2, f2 = data_testo(r, p)
    d.t(" il " if not t2[0].isalpha() or f2 == "tutta in lettere" else " il ")
    d.v("data di nascita", f2, t2)


def DOC(d, r, p=None):
    et, t, f = documento(r, p)
    d.t(et + " ")
    d.v("documento", f, t)


def TARGA(d, r, estera=None):
    if estera is None:
        estera = r.random() < 0.12
    a, b, c = targa(r)
    if estera:
        k = r.randrange(4)
        if k == 0:
            t = r.choice(["M", "B", "S", "KA"]) + "-" + a + " " + str(r.randint(10, 9999))
        elif k == 1:
            t = r.choice(["TM", "CJ", "IS", "B"]) + " %02d " % r.randint(1, 99) + a + c[0]
        elif k == 2:
            t = "TI " + str(r.randint(1000, 399999))
        else:
            t = a + "-" + b + "-" + c
        d.v("targa", "estera", t)
        return
    x = r.random()
    if x < 0.5:
        d.v("targa", "compatto", a + b + c)
    elif x < 0.85:
        d.v("targa", "spaziato", a + " " + b + " " + c)
    else:
        d.v("targa", "ciclomotore", r.choice(L) + str(r.randint(2, 9)) + r.choice(L) + str(r.randint(0, 9)) + r.choice(L) + str(r.randint(0, 9)))


def ANAG(d, r, p, sottoscritto=True, email=True, tel=True, doc=False):
    if sottoscritto:
        d.t(r.choice(["Il/La sottoscritto/a ", "Il sottoscritto " if p.sesso == "M" else "La sottoscritta ", "Io sottoscritto/a "]))
    P(d, r, p, "dopo etichetta" if sottoscritto else "prosa senza indizio")
    d.t(", ")
    NASC(d, r, p)
    d.t(", residente in ")
    a = RES(d, r)
    d.t(r.choice([", C.F. ", ", codice fiscale ", ", CF: ", " - cod. fisc. "]))
    CF(d, r, p)
    if doc:
        d.t(", identificato/a con ")
        DOC(d, r, p)
    if tel:
        d.t(r.choice([", tel. ", ", cell. ", ", recapito telefonico ", ", telefono: "]))
        TEL(d, r, p)
    if email:
        d.t(r.choice([", e-mail ", ", email: ", ", indirizzo di posta elettronica "]))
        MAIL(d, r, p)
    return a


def campi(d, r, p, maiuscole=False):
    """Modulo a campi 'Etichetta: valore'."""
    lab = (lambda s: s.upper()) if maiuscole else (lambda s: s)
    if r.random() < 0.5:
        d.t(lab("Cognome") + ": ")
        d.v("persona", "dopo etichetta", p.cognome, (0, len(p.cognome)))
        d.t("\n" + lab("Nome") + ": ")
        d.v("persona", "dopo etichetta", p.nome)
    else:
        d.t(lab("Cognome e nome") + ": ")
        P(d, r, p, "dopo etichetta", r.choice(["CN", "CN^"]))
    d.t("\n")
    NASC(d, r, p, etichetta=True)
    d.t("\n" + lab("Codice fiscale") + ": ")
    CF(d, r, p)
    d.t("\n" + lab(r.choice(["Residenza", "Indirizzo di residenza", "Residente in"])) + ": ")
    RES(d, r)
    d.t("\n" + lab(r.choice(["Telefono", "Cellulare", "Recapito"])) + ": ")
    TEL(d, r, p)
    d.t("\n" + lab("E-mail") + ": ")
    MAIL(d, r, p)
    d.t("\n")


def luogo_data(d, r):
    c = r.choice(COMUNI)[0]
    d.t("%s, %d %s 2026\n" % (c, r.randint(1, 28), r.choice(MESI)))


def firma(d, r, p, prima="\n\nFirma\n"):
    d.t(prima)
    P(d, r, p, "firma", r.choice(["NC", "NC", "I", "C"]))
    d.t("\n")


# ------------------------------------------------------------ modelli
def scia(r):
    d = Doc("SCIA edilizia")
    p = persona(r)
    d.t("Al SUAP del Comune di %s\nSportello Unico per l'Edilizia\n\nOGGETTO: Segnalazione Certificata di Inizio Attività (SCIA) ai sensi dell'art. 22 del D.P.R. 380/2001\n\n" % r.choice(COMUNI)[0])
    ANAG(d, r, p, doc=r.random() < 0.3)
    d.t(", in qualità di proprietario/a dell'immobile sito in ")
    RES(d, r, cat="indirizzo", stile=r.choice(["completo", "via"]))
    d.t(", censito al N.C.E.U. foglio %d, particella %d, sub %d,\n\nSEGNALA\n\nl'inizio dei lavori di manutenzione straordinaria consistenti in rifacimento del bagno e spostamento di tramezzi interni.\n\nProgettista e direttore dei lavori: " % (r.randint(1, 90), r.randint(1, 900), r.randint(1, 30)))
    t = persona(r, straniero=False)
    d.t(r.choice(["Arch. ", "Geom. ", "Ing. "]))
    P(d, r, t, "dopo titolo")
    d.t(", iscritto all'Ordine della provincia di %s al n. %d, studio in " % (r.choice(COMUNI)[0], r.randint(100, 5000)))
    RES(d, r, cat="indirizzo", stile="completo")
    d.t(", PEC ")
    PEC(d, r, t)
    d.t(".\nImpresa esecutrice: ")
    DITTA(d, r)
    d.t(", P.IVA ")
    PIVA(d, r)
    d.t(".\n\nSi allegano: elaborati grafici, relazione tecnica asseverata, ricevuta dei diritti di segreteria.\n")
    luogo_data(d, r)
    firma(d, r, p, "\nIl/La dichiarante\n")
    return d


def catasto(r):
    d = Doc("richiesta catastale")
    p = persona(r)
    d.t("AGENZIA DELLE ENTRATE\nUfficio Provinciale di %s - Territorio\nServizi catastali\n\nRICHIESTA DI CORREZIONE DEI DATI CATASTALI\n\n" % r.choice(COMUNI)[0])
    campi(d, r, p, maiuscole=r.random() < 0.3)
    d.t("In qualità di: intestatario\n\nImmobile: Comune di %s, foglio %d, mappale %d, sub. %d\nUbicazione: " % (r.choice(COMUNI)[0], r.randint(1, 60), r.randint(1, 999), r.randint(1, 20)))
    RES(d, r, cat="indirizzo", stile="via")
    d.t("\n\nMotivo della richiesta: errata indicazione del numero civico e della categoria catastale (A/3 anziché A/2).\n\nCointestatario: ")
    q = persona(r)
    P(d, r, q, "dopo etichetta")
    d.t(", C.F. ")
    CF(d, r, q)
    d.t("\n\nData ____________\t\tFirma ")
    P(d, r, p, "firma", r.choice(["NC", "C"]))
    d.t("\n")
    return d


def immatricolazione(r):
    d = Doc("domanda di immatricolazione universitaria")
    p = persona(r)
    p.a = r.randint(1999, 2007)
    p.cf = codice_fiscale(p.nome, p.cognome, p.sesso, p.g, p.m, p.a, p.luogo[3])
    d.t("UNIVERSITÀ DEGLI STUDI DI %s\nSegreteria Studenti - Area Didattica\n\nDOMANDA DI IMMATRICOLAZIONE A.A. 2026/2027\nCorso di laurea in %s\n\n" % (r.choice(["PADOVA", "BOLOGNA", "PALERMO", "SASSARI", "BARI", "TRIESTE"]), r.choice(["Scienze Infermieristiche", "Ingegneria Gestionale", "Lettere Moderne", "Biotecnologie", "Giurisprudenza"])))
    campi(d, r, p)
    d.t("Cittadinanza: %s\n" % (p.paese and r.choice(["rumena", "albanese", "marocchina", "cinese", "ucraina", "altra"]) or "italiana"))
    d.t("Documento di riconoscimento: ")
    et, t, f = documento(r, p)
    d.t(et.split(" n.")[0] + " n. ")
    d.v("documento", f, t)
    d.t("\nDiploma conseguito presso: Liceo Scientifico \"Galileo Galilei\", voto 88/100\n")
    d.t("Recapito alternativo (genitore): ")
    g = persona(r)
    g.cognome = p.cognome
    g.particella = p.particella
    P(d, r, g, "dopo etichetta", "NC")
    d.t(" - ")
    TEL(d, r, g)
    d.t("\nPagamento prima rata tramite PagoPA. Codice avviso 3012 0000 4455 1290.\n\nDichiaro di aver letto l'informativa sul trattamento dei dati personali.\n")
    firma(d, r, p, "\nFirma dello studente/della studentessa: ")
    return d


def tesi(r):
    d = Doc("frontespizio di tesi")
    p = persona(r)
    rel = persona(r, straniero=False)
    cor = persona(r, straniero=False)
    uni = r.choice(["UNIVERSITÀ DEGLI STUDI DI CAGLIARI", "UNIVERSITÀ DI PISA", "ALMA MATER STUDIORUM - UNIVERSITÀ DI BOLOGNA", "UNIVERSITÀ DEGLI STUDI DI NAPOLI FEDERICO II"])
    d.t(uni + "\nDIPARTIMENTO DI SCIENZE ECONOMICHE E AZIENDALI\nCorso di Laurea Magistrale in Economia e Management\n\n\n")
    d.t(r.choice(["L'impatto delle filiere corte sull'agroalimentare", "Crowdfunding civico e beni comuni", "La logistica dell'ultimo miglio nelle città medie", "Microcredito e inclusione finanziaria"]) + "\n\n\n")
    d.t("Relatore:\t\t\t\tTesi di laurea di:\n")
    d.t("Chiar.mo Prof. " if rel.sesso == "M" else "Chiar.ma Prof.ssa ")
    P(d, r, rel, "dopo titolo", r.choice(["NC", "NC^"]))
    d.t("\t\t")
    P(d, r, p, "dopo etichetta", r.choice(["NC", "NC^"]))
    d.t("\nCorrelatore:\t\t\t\tMatricola n. %d\n" % r.randint(10000, 99999))
    d.t("Dott. " if cor.sesso == "M" else "Dott.ssa ")
    P(d, r, cor, "dopo titolo")
    d.t("\n\n\nANNO ACCADEMICO 2025/2026\n\n\nA mia nonna ")
    nonna = persona(r, straniero=False, sesso="F")
    P(d, r, nonna, "prosa senza indizio", "N")
    d.t(", che mi ha insegnato a contare.\n")
    return d


def borsa(r):
    d = Doc("domanda di borsa di studio")
    p = persona(r)
    d.t("Spett.le Ente Regionale per il Diritto allo Studio Universitario\n\nDOMANDA DI BORSA DI STUDIO E POSTO ALLOGGIO - BANDO 2026/27\n\n")
    ANAG(d, r, p)
    d.t(",\n\nCHIEDE\n\ndi partecipare al concorso per l'assegnazione della borsa di studio. A tal fine dichiara che l'ISEE per le prestazioni per il diritto allo studio universitario è di euro %d,%02d e che il nucleo familiare è composto da:\n\n" % (r.randint(5000, 23000), r.randint(0, 99)))
    d.t("Cognome | Nome | Relazione | Data di nascita\n")
    for rel in r.sample(["padre", "madre", "fratello", "sorella", "nonna"], r.randint(2, 3)):
        q = persona(r, straniero=p.straniero)
        q.cognome = p.cognome if rel in ("padre", "fratello", "sorella") else q.cognome
        d.v("persona", "in tabella", q.cognome, (0, len(q.cognome)))
        d.t(" | ")
        d.v("persona", "in tabella", q.nome)
        d.t(" | " + rel + " | ")
        t, f = data_testo(r, q, "cifre")
        d.v("data di nascita", f, t)
        d.t("\n")
    d.t("\nAccredito della borsa sul conto intestato allo studente, IBAN ")
    IBAN(d, r)
    d.t(".\n")
    luogo_data(d, r)
    firma(d, r, p, "\n")
    return d


def veterinario(r):
    d = Doc("cartella clinica veterinaria")
    p = persona(r)
    vet = persona(r, straniero=False)
    cl = r.choice(["Clinica Veterinaria San Rocco", "Ambulatorio Veterinario Il Ponte", "Ospedale Veterinario Santa Chiara"])
    DITTA(d, r, cl.upper())
    d.t("\n")
    a = RES(d, r, cat="indirizzo", stile="completo")
    d.t(" - tel. ")
    TEL(d, r, vet, "fisso")
    d.t("\n\nCARTELLA CLINICA N. %d/26\n\nPaziente: %s, %s, %s, anni %d\nMicrochip: 380260%09d\n" % (r.randint(100, 999), r.choice(["Briciola", "Attila", "Zorro", "Luna", "Pepe", "Tobia", "Nuvola"]), r.choice(["cane", "gatto"]), r.choice(["meticcio", "europeo", "setter inglese", "labrador"]), r.randint(1, 15), r.randint(0, 999999999)))
    d.t("Proprietario: ")
    P(d, r, p, "dopo etichetta")
    d.t("\nTelefono: ")
    TEL(d, r, p)
    d.t("\n\nAnamnesi: vomito da due giorni, appetito ridotto. Riferito dal proprietario che l'animale ha ingerito un giocattolo.\nEsame obiettivo: mucose rosee, T 38,9 °C.\nTerapia: maropitant 1 mg/kg SC, dieta gastrointestinale per 5 giorni.\nControllo fra una settimana.\n\nIl medico veterinario\nDr. ")
    P(d, r, vet, "firma")
    d.t("\n")
    return d


def microchip(r):
    d = Doc("iscrizione all'anagrafe canina")
    p = persona(r)
    d.t("ANAGRAFE REGIONALE DEGLI ANIMALI D'AFFEZIONE\nModulo di iscrizione / variazione\n\n")
    d.t("DATI DEL PROPRIETARIO\n")
    campi(d, r, p)
    d.t("Documento: ")
    et, t, f = documento(r, p)
    d.v("documento", f, t)
    d.t("\n\nDATI DELL'ANIMALE\nNome: %s\nSpecie: cane\tSesso: %s\nRazza: %s\nMantello: %s\nData di nascita presunta: %02d/%02d/2025\nCodice microchip: 380098%09d\n" % (r.choice(["Rocky", "Mia", "Argo", "Kira", "Ettore", "Stella"]), r.choice("MF"), r.choice(["meticcio", "border collie", "jack russell"]), r.choice(["nero focato", "bianco e marrone", "tigrato"]), r.randint(1, 28), r.randint(1, 12), r.randint(0, 999999999)))
    d.t("Luogo di detenzione: ")
    RES(d, r, cat="indirizzo", stile=r.choice(["completo", "via"]))
    d.t("\n\nVeterinario che ha applicato il microchip: Dott. ")
    v = persona(r, straniero=False, sesso="M")
    P(d, r, v, "dopo titolo")
    d.t("\n")
    return d


def vendita_veicolo(r):
    d = Doc("dichiarazione di vendita di veicolo")
    p, q = persona(r), persona(r)
    d.t("DICHIARAZIONE DI VENDITA\n(art. 2688 c.c. - autentica di firma ai sensi dell'art. 7 L. 248/2006)\n\n")
    ANAG(d, r, p, email=False, tel=False, doc=True)
    d.t(",\n\ndichiara di aver venduto in data %d %s 2026, per il prezzo di euro %d,00, il veicolo %s targato " % (r.randint(1, 28), r.choice(MESI), r.randint(800, 14000), r.choice(MARCHI[:5])))
    TARGA(d, r)
    d.t(", telaio ZFA31200000%06d, a:\n\n" % r.randint(0, 999999))
    ANAG(d, r, q, sottoscritto=False, email=r.random() < 0.5, tel=True)
    d.t(".\n\nIl venditore\t\t\t\tL'acquirente\n")
    P(d, r, p, "firma", "NC")
    d.t("\t\t\t\t")
    P(d, r, q, "firma", "NC")
    d.t("\n\nAutenticazione eseguita presso lo sportello telematico dell'automobilista ")
    DITTA(d, r, r.choice(["Agenzia Pratiche Auto Bellentani snc", "Studio di Consulenza Automobilistica Lupo srl", "AUTOPRATICHE QUARTA S.A.S."]))
    d.t(".\n")
    return d


def revisione(r):
    d = Doc("prenotazione revisione veicolo")
    p = persona(r)
    off = DITTE[r.randrange(len(DITTE))]
    d.t("Buongiorno ")
    P(d, r, p, "dopo titolo" if r.random() < 0.5 else "prosa senza indizio", "NC")
    d.t(",\nle confermiamo la prenotazione della revisione per il veicolo targato ")
    TARGA(d, r)
    d.t(" il giorno %d/%02d alle ore %d:30 presso il nostro centro autorizzato:\n\n" % (r.randint(1, 28), r.randint(1, 12), r.randint(8, 17)))
    DITTA(d, r, r.choice(["Centro Revisioni Adriatico S.r.l.", "CENTRO REVISIONI MURGIA SNC", "Autofficina Quarta S.r.l.s."]))
    d.t("\n")
    RES(d, r, cat="indirizzo", stile=r.choice(["a capo", "completo"]))
    d.t("\nTel. ")
    TEL(d, r, p, "fisso")
    d.t("\n\nLa tariffa è di euro 79,02 (comprensiva dei diritti della Motorizzazione Civile). Porti con sé la carta di circolazione. In caso di disdetta risponda a questo SMS o scriva a ")
    d.v("e-mail", "semplice", r.choice(["prenotazioni", "info", "revisioni"]) + "@" + r.choice(["centrorevisioniadriatico.it", "murgiarevisioni.com", "autoquarta.it"]))
    d.t(".\n")
    return d


def apertura_conto(r):
    d = Doc("modulo di apertura conto corrente")
    p = persona(r)
    banca, abi = r.choice(BANCHE)
    d.t(banca + "\nFiliale di " + r.choice(COMUNI)[0] + "\n\nRICHIESTA DI APERTURA DI CONTO CORRENTE E QUESTIONARIO DI ADEGUATA VERIFICA\n\nSEZIONE 1 - INTESTATARIO\n")
    campi(d, r, p)
    d.t("Documento: ")
    et, t, f = documento(r, p)
    d.t(et.replace(" n.", "") + " numero ")
    d.v("documento", f, t)
    d.t(" rilasciato da Comune di %s il %02d/%02d/%d\n" % (r.choice(COMUNI)[0], r.randint(1, 28), r.randint(1, 12), r.randint(2016, 2025)))
    d.t("Professione: %s\nDatore di lavoro: " % r.choice(["impiegato/a", "operaio/a", "commerciante", "infermiere/a"]))
    DITTA(d, r)
    d.t("\nPersona politicamente esposta: NO\n\nSEZIONE 2 - COINTESTATARIO (facoltativo)\n")
    if r.random() < 0.5:
        q = persona(r)
        d.t("Nome e cognome: ")
        P(d, r, q, "dopo etichetta", "NC")
        d.t("  C.F. ")
        CF(d, r, q)
        d.t("\n")
    else:
        d.t("---\n")
    d.t("\nCoordinate assegnate: IBAN ")
    IBAN(d, r, abi=abi)
    d.t("\nCarta di debito associata n. ")
    c = carta(r)
    d.v("carta", "a gruppi", carta_gruppi(c))
    d.t("\n")
    return d


def finanziamento(r):
    d = Doc("richiesta di finanziamento")
    p = persona(r)
    d.t("RICHIESTA DI PRESTITO PERSONALE\nImporto richiesto: € %d.000,00 - Durata: %d mesi - TAN %d,%02d%%\n\n" % (r.randint(3, 30), r.choice([36, 48, 60, 84]), r.randint(5, 9), r.randint(0, 99)))
    d.t("RICHIEDENTE\n")
    campi(d, r, p, maiuscole=r.random() < 0.4)
    d.t("Stato civile: %s\nTipo abitazione: %s\n\nREDDITO\nDatore di lavoro: " % (r.choice(["coniugato/a", "celibe/nubile", "separato/a"]), r.choice(["affitto", "proprietà", "presso familiari"])))
    DITTA(d, r)
    d.t("\nSede di lavoro: ")
    RES(d, r, cat="indirizzo")
    d.t("\nReddito netto mensile: € %d\nData assunzione: %02d/%d\n\nAddebito rate su IBAN " % (r.randint(1100, 3200), r.randint(1, 12), r.randint(2001, 2024)))
    IBAN(d, r)
    d.t("\n\nGarante: ")
    q = persona(r)
    P(d, r, q, "dopo etichetta")
    d.t(", ")
    NASC(d, r, q)
    d.t(", C.F. ")
    CF(d, r, q)
    d.t("\n")
    return d


def mutuo(r):
    d = Doc("sintesi di atto di mutuo")
    p, q = persona(r, straniero=False), persona(r)
    no = persona(r, straniero=False)
    banca, abi = r.choice(BANCHE)
    d.t("SCHEDA DI SINTESI - CONTRATTO DI MUTUO FONDIARIO\n\nRepertorio n. %d Raccolta n. %d\nNotaio: " % (r.randint(10000, 99999), r.randint(1000, 9999)))
    d.t("dott. " if no.sesso == "M" else "dott.ssa ")
    P(d, r, no, "dopo titolo")
    d.t(", notaio in %s, iscritto nel ruolo del Distretto notarile\n\nParte mutuante: %s S.p.A.\nParte mutuataria: " % (r.choice(COMUNI)[0], banca))
    P(d, r, p, "dopo etichetta")
    d.t(" e ")
    P(d, r, q, "dopo etichetta")
    d.t(", coniugi in regime di %s, residenti in " % r.choice(["comunione legale", "separazione dei beni"]))
    RES(d, r)
    d.t("\n\nImporto: € %d.000,00\nDurata: %d anni\nTasso: fisso %d,%02d%%\nImmobile ipotecato: appartamento sito in " % (r.randint(60, 300), r.choice([20, 25, 30]), r.randint(2, 4), r.randint(0, 99)))
    RES(d, r, cat="indirizzo")
    d.t(", con cantina e posto auto\nIpoteca di primo grado per € %d.000,00\nConto di addebito: " % r.randint(120, 600))
    IBAN(d, r, abi=abi)
    d.t("\n\nLa parte mutuataria ")
    P(d, r, p, "ripetuto", "C")
    d.t(" dichiara di aver ricevuto il documento PIES e la copia del contratto.\n")
    return d


def pensione(r):
    d = Doc("domanda di pensione")
    p = persona(r, straniero=r.random() < 0.1)
    p.a = r.randint(1955, 1962)
    p.cf = codice_fiscale(p.nome, p.cognome, p.sesso, p.g, p.m, p.a, p.luogo[3])
    d.t("All'INPS - Sede di %s\n\nDOMANDA DI PENSIONE DI VECCHIAIA\n(presentata tramite Patronato)\n\n" % r.choice(COMUNI)[0])
    ANAG(d, r, p)
    d.t(",\n\nchiede la liquidazione della pensione di vecchiaia con decorrenza dal 1° %s 2027.\n\nUltimo datore di lavoro: " % r.choice(MESI))
    DITTA(d, r)
    d.t("\nAccredito su conto corrente presso %s, IBAN " % r.choice(BANCHE)[0])
    IBAN(d, r)
    d.t("\nDetrazioni per familiari a carico: coniuge ")
    c = persona(r)
    P(d, r, c, "dopo ruolo")
    d.t(", C.F. ")
    CF(d, r, c)
    d.t("\n\nOperatore di patronato: ")
    o = persona(r, straniero=False)
    P(d, r, o, "dopo ruolo", r.choice(["NC", "C,N"]))
    d.t("\n")
    return d


def naspi(r):
    d = Doc("domanda NASpI")
    p = persona(r)
    d.t("DOMANDA DI INDENNITÀ DI DISOCCUPAZIONE NASpI - riepilogo\nProtocollo INPS.%04d.%02d.2026.%07d\n\n" % (r.randint(1000, 9999), r.randint(1, 12), r.randint(0, 9999999)))
    campi(d, r, p)
    d.t("Domicilio (se diverso dalla residenza): ")
    if r.random() < 0.5:
        RES(d, r)
    else:
        d.t("coincide")
    d.t("\n\nRAPPORTO DI LAVORO CESSATO\nDatore di lavoro: ")
    DITTA(d, r)
    d.t("\nCodice fiscale/P.IVA datore: ")
    PIVA(d, r)
    d.t("\nData cessazione: %02d/%02d/2026\nMotivo: %s\n\nModalità di pagamento: accredito su IBAN " % (r.randint(1, 28), r.randint(1, 12), r.choice(["scadenza del termine", "licenziamento per giustificato motivo oggettivo", "dimissioni per giusta causa"])))
    IBAN(d, r)
    d.t("\nIntestatario del conto: ")
    P(d, r, p, "ripetuto", "CN^")
    d.t("\n")
    return d


def inail(r):
    d = Doc("denuncia di infortunio INAIL")
    p = persona(r)
    d.t("DENUNCIA/COMUNICAZIONE DI INFORTUNIO\n\nDATORE DI LAVORO\nRagione sociale: ")
    DITTA(d, r)
    d.t("\nSede legale: ")
    RES(d, r, cat="indirizzo")
    d.t("\nP.IVA: ")
    PIVA(d, r)
    d.t("\nPAT %08d\n\nINFORTUNATO\n" % r.randint(0, 99999999))
    campi(d, r, p)
    d.t("Qualifica: %s\n\nDATI DELL'EVENTO\nData e ora: %02d/%02d/2026 ore %02d:%02d\nLuogo: " % (r.choice(["magazziniere", "muratore", "addetta alle pulizie", "autista"]), r.randint(1, 28), r.randint(1, 12), r.randint(6, 19), r.randint(0, 59)))
    RES(d, r, cat="indirizzo", stile="via")
    d.t("\nDescrizione: durante lo scarico di bancali dal furgone targato ")
    TARGA(d, r)
    d.t(" l'infortunato perdeva l'equilibrio cadendo dalla pedana. Presente il collega ")
    c = persona(r)
    P(d, r, c, "dopo ruolo", "NC")
    d.t(", che ha prestato i primi soccorsi.\nPrognosi iniziale: %d giorni (certificato del Pronto Soccorso).\n\nIl legale rappresentante\n" % r.randint(5, 40))
    l = persona(r)
    P(d, r, l, "firma")
    d.t("\n")
    return d


def candidatura(r):
    d = Doc("lettera di candidatura")
    p = persona(r)
    az = DITTE[r.randrange(len(DITTE))]
    P(d, r, p, "firma", r.choice(["NC", "NC^"]))
    d.t("\n")
    RES(d, r, stile=r.choice(["a capo", "completo"]))
    d.t("\n")
    TEL(d, r, p)
    d.t(" | ")
    MAIL(d, r, p)
    d.t("\n\nSpett.le\n")
    DITTA(d, r, az)
    d.t("\nUfficio Risorse Umane\nAlla c.a. ")
    h = persona(r)
    d.t(titolo(r, h))
    P(d, r, h, "dopo titolo")
    d.t("\n\nOggetto: candidatura per la posizione di %s\n\n" % r.choice(["impiegato/a amministrativo/a", "magazziniere", "tecnico manutentore", "commesso/a"]))
    d.t("Gentile " + ("Dottore" if h.sesso == "M" else "Dottoressa") + " ")
    P(d, r, h, "ripetuto", "C")
    d.t(",\n\nho letto con interesse il vostro annuncio. Ho maturato %d anni di esperienza presso " % r.randint(2, 12))
    DITTA(d, r)
    d.t(", dove mi occupavo di contabilità fornitori e rapporti con le banche. Sono disponibile da subito e automunito/a. Potrà contattare come referenza il mio ex responsabile, ")
    q = persona(r)
    P(d, r, q, "prosa senza indizio", "NC")
    d.t(".\n\nIn attesa di un cortese riscontro, porgo distinti saluti.\n\n")
    P(d, r, p, "firma", "NC")
    d.t("\n")
    return d


def tirocinio(r):
    d = Doc("convenzione di tirocinio")
    p = persona(r)
    t1, t2 = persona(r, straniero=False), persona(r, straniero=False)
    d.t("CONVENZIONE DI TIROCINIO EXTRACURRICULARE\n\ntra\n\nil soggetto promotore Centro per l'Impiego di %s\n\ne\n\nil soggetto ospitante " % r.choice(COMUNI)[0])
    DITTA(d, r)
    d.t(", con sede in ")
    RES(d, r, cat="indirizzo", stile="via")
    d.t(", P.IVA ")
    PIVA(d, r)
    d.t(", rappresentato da ")
    P(d, r, t1, "dopo ruolo")
    d.t("\n\nper il tirocinante ")
    P(d, r, p, "dopo ruolo")
    d.t(", ")
    NASC(d, r, p)
    d.t(", C.F. ")
    CF(d, r, p)
    d.t("\n\nTutor aziendale: ")
    P(d, r, t2, "dopo etichetta", r.choice(["NC", "CN"]))
    d.t(", tel. ")
    TEL(d, r, t2)
    d.t("\nDurata: 6 mesi, 30 ore settimanali. Indennità mensile: € 600,00 lordi.\nObiettivi: affiancamento nella gestione degli ordini e del magazzino.\n")
    return d


def colf(r):
    d = Doc("contratto di lavoro domestico")
    p, w = persona(r, straniero=False), persona(r, straniero=True)
    d.t("CONTRATTO DI ASSUNZIONE - LAVORO DOMESTICO\n(CCNL lavoro domestico)\n\nDatore di lavoro: ")
    P(d, r, p, "dopo etichetta")
    d.t(", C.F. ")
    CF(d, r, p)
    d.t(", residente in ")
    a = RES(d, r)
    d.t("\n\nLavoratore/lavoratrice: ")
    P(d, r, w, "dopo etichetta", r.choice(["NC", "CN"]))
    d.t(", ")
    NASC(d, r, w)
    d.t(", C.F. ")
    CF(d, r, w)
    d.t(", ")
    DOC(d, r, w)
    d.t("\nTelefono: ")
    TEL(d, r, w, "estero" if r.random() < 0.3 else None)
    d.t("\n\nMansione: %s, livello %s\nLuogo di lavoro: abitazione del datore di lavoro, con assistenza alla madre " % (r.choice(["assistente familiare convivente (badante)", "collaboratrice familiare (colf)"]), r.choice(["BS", "CS", "B"])))
    m = persona(r, straniero=False, sesso="F")
    m.cognome = p.cognome
    m.particella = p.particella
    d.t("Sig.ra ")
    P(d, r, m, "dopo titolo", "NC")
    d.t(" (non autosufficiente)\nOrario: %d ore settimanali. Riposo settimanale: domenica e giovedì pomeriggio.\nRetribuzione: € %d mensili oltre vitto e alloggio.\nPagamento su IBAN " % (r.choice([25, 40, 54]), r.randint(900, 1400)))
    IBAN(d, r, estero=r.random() < 0.3)
    d.t("\n\nFirme\n")
    P(d, r, p, "firma", "C")
    d.t(" / ")
    P(d, r, w, "firma", "C")
    d.t("\n")
    return d


def battesimo(r):
    d = Doc("certificato di battesimo")
    p = persona(r, straniero=False)
    pa, ma = persona(r, straniero=False, sesso="M"), persona(r, straniero=False, sesso="F")
    pa.cognome, pa.particella = p.cognome, p.particella
    chiesa = r.choice(["San Gavino Martire", "Santa Maria Assunta", "San Nicola di Bari", "Sant'Agata", "San Bartolomeo Apostolo"])
    d.t("DIOCESI DI %s\nPARROCCHIA DI %s\n\nCERTIFICATO DI BATTESIMO\n\nDal Libro dei Battezzati, vol. %s, pag. %d, n. %d, risulta che\n\n" % (r.choice(["NUORO", "TRANI", "ACIREALE", "CHIOGGIA", "SULMONA"]), chiesa.upper(), r.choice(["XIV", "XXII", "IX"]), r.randint(1, 300), r.randint(1, 99)))
    P(d, r, p, "prosa senza indizio", r.choice(["NC", "NC^"]))
    d.t("\n")
    NASC(d, r, p)
    d.t("\nfiglio/a di ")
    P(d, r, pa, "dopo ruolo", "N")
    d.t(" e di ")
    P(d, r, ma, "dopo ruolo", "NC")
    d.t("\nè stato/a battezzato/a il giorno %d %s %d nella chiesa di %s dal sacerdote don " % (r.randint(1, 28), r.choice(MESI), p.a + 1 if p.a < 2006 else p.a, chiesa))
    s = persona(r, straniero=False, sesso="M")
    P(d, r, s, "dopo titolo")
    d.t(".\nPadrino: ")
    P(d, r, persona(r), "dopo ruolo")
    d.t("\nMadrina: ")
    P(d, r, persona(r, sesso="F"), "dopo ruolo")
    d.t("\n\nSi rilascia per uso matrimonio.\n\nIl Parroco\n")
    par = persona(r, straniero=False, sesso="M")
    d.t("Sac. ")
    P(d, r, par, "firma")
    d.t("\n(timbro)\n")
    return d


def unione_civile(r):
    d = Doc("comunicazione di unione civile")
    a, b = persona(r), persona(r)
    d.t("COMUNE DI %s\nUfficio di Stato Civile\n\nRICHIESTA DI COSTITUZIONE DI UNIONE CIVILE (L. 76/2016)\n\nLe parti:\n\n1) " % r.choice(COMUNI)[0].upper())
    ANAG(d, r, a, sottoscritto=False)
    d.t("\n\n2) ")
    ANAG(d, r, b, sottoscritto=False)
    d.t("\n\nchiedono di costituire unione civile e indicano come cognome comune ")
    cc = r.choice([a.cognome, b.cognome])
    d.v("persona", "ripetuto", cc, (0, len(cc)))
    d.t(". Testimoni: ")
    t1, t2 = persona(r), persona(r)
    P(d, r, t1, "dopo ruolo", "NC")
    d.t(" e ")
    P(d, r, t2, "dopo ruolo", "NC")
    d.t(".\nRegime patrimoniale: separazione dei beni.\nData proposta per la costituzione: sabato %d %s 2026, Sala Rossa del Palazzo Comunale.\n" % (r.randint(1, 28), r.choice(MESI)))
    return d


def divorzio(r):
    d = Doc("sintesi di accordo di divorzio")
    a, b = persona(r, sesso="M"), persona(r, sesso="F")
    f1 = persona(r, straniero=False)
    f1.cognome, f1.particella = a.cognome, a.particella
    av = persona(r, straniero=False)
    d.t("ACCORDO DI NEGOZIAZIONE ASSISTITA PER LO SCIOGLIMENTO DEL MATRIMONIO\n(art. 6 D.L. 132/2014)\n\nTra il sig. ")
    P(d, r, a, "dopo titolo", "NC")
    d.t(", C.F. ")
    CF(d, r, a)
    d.t(", assistito dall'Avv. ")
    P(d, r, av, "dopo titolo")
    d.t(", e la sig.ra ")
    P(d, r, b, "dopo titolo", "NC")
    d.t(", C.F. ")
    CF(d, r, b)
    d.t(", residente in ")
    RES(d, r)
    d.t(",\n\nsi conviene:\n1. L'assegnazione della casa familiare di ")
    RES(d, r, cat="indirizzo", stile="via")
    d.t(" alla madre, ove risiederà il figlio minore ")
    P(d, r, f1, "prosa senza indizio", "N")
    d.t(".\n2. Il padre ")
    P(d, r, a, "ripetuto", "C")
    d.t(" verserà un assegno di mantenimento di € %d mensili entro il giorno 5 di ogni mese sul conto IBAN " % r.randint(200, 700))
    IBAN(d, r)
    d.t(".\n3. Le spese straordinarie saranno ripartite al 50%.\n4. Nessun assegno divorzile è dovuto alla sig.ra ")
    P(d, r, b, "ripetuto", "C")
    d.t(".\n")
    return d


def affidamento(r):
    d = Doc("calendario di affidamento dei figli")
    pa, ma = persona(r, sesso="M"), persona(r, sesso="F")
    k1, k2 = persona(r, straniero=False), persona(r, straniero=False)
    d.t("CALENDARIO DI FREQUENTAZIONE - ANNO SCOLASTICO 2026/27\nMinori: ")
    P(d, r, k1, "solo nome", "N")
    d.t(" e ")
    P(d, r, k2, "solo nome", "N")
    d.t("\nGenitori: ")
    P(d, r, pa, "dopo etichetta", "NC")
    d.t(" (padre, cell. ")
    TEL(d, r, pa)
    d.t(") - ")
    P(d, r, ma, "dopo etichetta", "NC")
    d.t(" (madre, cell. ")
    TEL(d, r, ma)
    d.t(")\n\nPeriodo\tGenitore\tNote\n")
    for per, chi, nota in [("Lun-Mer", ma, "ritiro a scuola"), ("Gio-Ven", pa, "consegna ore 19"), ("Weekend alterni", pa, "dal venerdì alla domenica sera"), ("Natale 24-26/12", ma, "anni pari"), ("Estate: 1-15 agosto", pa, "vacanza al mare")]:
        d.t(per + "\t")
        P(d, r, chi, "in tabella", r.choice(["C", "N"]))
        d.t("\t" + nota + "\n")
    d.t("\nIl passaggio avviene presso l'abitazione della madre, ")
    RES(d, r, stile="via")
    d.t(". Eventuali cambi si concordano via WhatsApp con almeno 48 ore di preavviso.\n")
    return d


def pagella(r):
    d = Doc("comunicazione scuola-famiglia")
    s = persona(r)
    s.a = r.randint(2010, 2016)
    g = persona(r, straniero=s.straniero)
    g.cognome, g.particella = s.cognome, s.particella
    doc = persona(r, straniero=False)
    d.t("ISTITUTO COMPRENSIVO \"%s\"\nScuola secondaria di primo grado - Classe %d%s\n\nDiario - comunicazione alla famiglia\n\n" % (r.choice(["Maria Montessori", "Don Lorenzo Milani", "Giovanni Pascoli", "Grazia Deledda"]), r.randint(1, 3), r.choice("ABCDE")))
    d.t("Ai genitori dell'alunno/a ")
    P(d, r, s, "dopo ruolo", r.choice(["NC", "CN"]))
    d.t("\n\nSi comunica che in data odierna ")
    P(d, r, s, "ripetuto", "N")
    d.t(" non ha svolto i compiti di matematica per la terza volta. Si chiede un colloquio con la prof.ssa ")
    P(d, r, doc, "dopo titolo", "C")
    d.t(" giovedì alle 11:10 (ora di ricevimento).\n\nLa docente coordinatrice\n")
    P(d, r, doc, "firma", "I")
    d.t("\n\nFirma del genitore per presa visione: ")
    P(d, r, g, "firma", "NC")
    d.t("\n\nRisposta: Gentile professoressa, confermo per giovedì. Se serve mi trovate al ")
    TEL(d, r, g)
    d.t(". Saluti, ")
    P(d, r, g, "firma", "N")
    d.t(" (mamma/papà di ")
    P(d, r, s, "ripetuto", "N")
    d.t(")\n")
    return d


def albergo(r):
    d = Doc("conferma di prenotazione alberghiera")
    p = persona(r)
    h = r.choice(["Hotel Bellavista", "Albergo Il Melograno", "B&B Le Tre Palme", "Residence Torre Saracena"])
    d.t("Oggetto: Conferma prenotazione n. %d - " % r.randint(10000, 99999))
    DITTA(d, r, h)
    d.t("\n\nGentile ")
    P(d, r, p, "dopo titolo", r.choice(["NC", "C"]) if True else "NC")
    d.t(",\nsiamo lieti di confermare il suo soggiorno dal %d al %d %s 2026 in camera %s, trattamento %s.\n\nIntestatario: " % (r.randint(1, 10), r.randint(11, 20), r.choice(MESI), r.choice(["doppia", "matrimoniale superior", "tripla"]), r.choice(["mezza pensione", "B&B"])))
    P(d, r, p, "dopo etichetta", "CN^")
    d.t("\nOspiti: ")
    q = persona(r)
    P(d, r, q, "dopo etichetta")
    d.t("\nTelefono: ")
    TEL(d, r, p)
    d.t("\nGaranzia: carta ")
    c = carta(r)
    CARTA(d, r, c)
    d.t(" scad. %02d/%d\n\nAll'arrivo le chiederemo un documento per la registrazione sul portale Alloggiati Web della Questura.\n\n" % (r.randint(1, 12), r.randint(27, 31)))
    DITTA(d, r, h)
    d.t(" - ")
    DITTA(d, r, r.choice(["Turistica Mareblu S.r.l.", "Melograno Hospitality srl", "GESTIONI ALBERGHIERE PIRAS S.A.S."]))
    d.t("\n")
    RES(d, r, cat="indirizzo")
    d.t(" - P.IVA ")
    PIVA(d, r)
    d.t("\n")
    return d


def schedina(r):
    d = Doc("scheda di notifica alloggiati")
    d.t("SCHEDA DI NOTIFICA - OSPITI\nStruttura: ")
    DITTA(d, r, r.choice(["Casa Vacanze La Pergola", "Affittacamere Il Glicine di Pinna Gavina", "B&B Sant'Elia"]))
    d.t("\n\n")
    d.t("Tipo | Cognome | Nome | Sesso | Nato il | Luogo di nascita | Documento\n")
    for i in range(r.randint(2, 4)):
        p = persona(r)
        d.t(r.choice(["capofamiglia", "familiare", "ospite singolo"]) + " | ")
        d.v("persona", "in tabella", p.cognome.upper() if r.random() < 0.4 else p.cognome, (0, len(p.cognome)))
        d.t(" | ")
        d.v("persona", "in tabella", p.nome)
        d.t(" | " + p.sesso + " | ")
        t, f = data_testo(r, p, "cifre")
        d.v("data di nascita", f, t)
        d.t(" | ")
        t, f = luogo_testo(r, p)
        d.v("luogo di nascita", f, t)
        d.t(" | ")
        et, t, f = documento(r, p)
        d.v("documento", f, t)
        d.t("\n")
    d.t("\nArrivo: %02d/%02d/2026  Permanenza: %d notti\n" % (r.randint(1, 28), r.randint(1, 12), r.randint(1, 14)))
    return d


def viaggio(r):
    d = Doc("itinerario di viaggio")
    p = persona(r)
    pnr = "".join(r.choice("ABCDEFGHJKLMNPQRSTUVWXYZ23456789") for _ in range(6))
    d.t("CONFERMA DI VIAGGIO - Codice prenotazione %s\n\nPasseggero/i\n" % pnr)
    d.t(("MR " if p.sesso == "M" else "MRS ") )
    d.v("persona", "maiuscolo", p.cognome.upper() + "/" + p.nome.upper(), (0, len(p.cognome)))
    d.t("\n")
    if r.random() < 0.6:
        q = persona(r)
        d.t("MSTR " if q.sesso == "M" else "MS ")
        d.v("persona", "maiuscolo", q.cognome.upper() + "/" + q.nome.upper(), (0, len(q.cognome)))
        d.t("\n")
    d.t("\nVolo %s %d  %s %02d:%02d - %s %02d:%02d\nTreno Frecciarossa %d  %s - %s  Carrozza %d Posto %d%s\n\n" % (r.choice(["AZ", "FR", "U2"]), r.randint(100, 9999), r.choice(["FCO", "MXP", "NAP", "CAG"]), r.randint(5, 22), r.randint(0, 59), r.choice(["BCN", "OTP", "TIA", "CMN", "KRK"]), r.randint(5, 23), r.randint(0, 59), r.randint(9500, 9699), r.choice(["Roma Termini", "Milano Centrale"]), r.choice(["Napoli Centrale", "Bologna Centrale", "Venezia S. Lucia"]), r.randint(1, 10), r.randint(1, 80), r.choice("ABCD")))
    d.t("Contatto per avvisi: ")
    TEL(d, r, p)
    d.t(" / ")
    MAIL(d, r, p)
    d.t("\nDocumento inserito: ")
    et, t, f = documento(r, p)
    d.v("documento", f, t)
    d.t("\nPagato con carta ")
    d.v("carta", "compatto", carta(r))
    d.t("\n\nPresentarsi al gate 30 minuti prima della partenza.\n")
    return d


def cup(r):
    d = Doc("prenotazione CUP")
    p = persona(r)
    d.t("SERVIZIO SANITARIO REGIONALE - CUP\nPROMEMORIA DI PRENOTAZIONE\n\nAssistito: ")
    P(d, r, p, "dopo etichetta", r.choice(["CN^", "CN", "NC"]))
    d.t("\nC.F.: ")
    CF(d, r, p)
    d.t("\nData di nascita: ")
    t, f = data_testo(r, p)
    d.v("data di nascita", f, t)
    d.t("\nRecapito: ")
    TEL(d, r, p)
    d.t("\n\nPrestazione: %s\nNRE: 120A%011d\nPriorità: %s\nData e ora: %s %d %s 2026, ore %02d:%02d\nPresso: Poliambulatorio distrettuale, " % (r.choice(["visita cardiologica", "ecografia addome completo", "visita oculistica", "RX torace"]), r.randint(0, 99999999999), r.choice(["B (entro 10 gg)", "D (entro 30 gg)", "P (programmata)"]), r.choice(["lunedì", "martedì", "giovedì"]), r.randint(1, 28), r.choice(MESI), r.randint(7, 18), r.choice([0, 15, 30, 45])))
    RES(d, r, cat="indirizzo", stile="completo")
    d.t("\nTicket: € 36,15 da pagare prima della prestazione.\nPer disdire chiamare il numero verde del CUP almeno 3 giorni prima.\n\nMedico prescrittore: Dott. ")
    m = persona(r, straniero=False)
    P(d, r, m, "dopo titolo", "CN")
    d.t("\n")
    return d


def vaccinale(r):
    d = Doc("certificato vaccinale")
    p = persona(r)
    d.t("AZIENDA SANITARIA LOCALE - Servizio di Igiene e Sanità Pubblica\n\nCERTIFICATO DELLE VACCINAZIONI\n\nSi certifica che ")
    P(d, r, p, "prosa senza indizio", r.choice(["NC", "NC^", "CN"]))
    d.t(", ")
    NASC(d, r, p)
    d.t(", codice fiscale ")
    CF(d, r, p)
    d.t(", ha eseguito le seguenti vaccinazioni:\n\nVaccino\tDose\tData\tLotto\n")
    for v in r.sample(["Esavalente", "MPR", "Varicella", "Meningococco B", "Pneumococco", "HPV", "dTpa"], 4):
        d.t("%s\t%d\t%02d/%02d/%d\t%s%05d\n" % (v, r.randint(1, 3), r.randint(1, 28), r.randint(1, 12), r.randint(2008, 2025), r.choice(["AB", "XK", "MN"]), r.randint(0, 99999)))
    d.t("\nSi rilascia su richiesta dell'interessato/a per uso scolastico.\n\nIl Dirigente medico\n")
    P(d, r, persona(r, straniero=False), "firma")
    d.t("\n")
    return d


def laboratorio(r):
    d = Doc("referto di analisi di laboratorio")
    p = persona(r)
    lab = r.choice(["LABORATORIO ANALISI CLINICHE SANTA LUCIA S.R.L.", "Centro Diagnostico Il Faro srl", "BIOLAB MURGIA SNC"])
    DITTA(d, r, lab)
    d.t("\n")
    RES(d, r, cat="indirizzo")
    d.t("\n\nPaziente: ")
    P(d, r, p, "dopo etichetta", r.choice(["CN^", "CN"]))
    d.t("    Sesso: %s    Nato/a il: " % p.sesso)
    t, f = data_testo(r, p, "cifre")
    d.v("data di nascita", f, t)
    d.t("\nAccettazione n. %d del %02d/%02d/2026\n\nESAME\t\tRISULTATO\tVALORI DI RIFERIMENTO\n" % (r.randint(1000, 99999), r.randint(1, 28), r.randint(1, 12)))
    for e, u, a, b in [("Glucosio", "mg/dL", 70, 100), ("Colesterolo totale", "mg/dL", 120, 200), ("Emoglobina", "g/dL", 12, 17), ("Creatinina", "mg/dL", 0.6, 1.2), ("TSH", "µUI/mL", 0.4, 4.0)]:
        d.t("%s\t\t%s %s\t%s - %s\n" % (e, round(r.uniform(a * 0.8, b * 1.2), 1), u, a, b))
    d.t("\nReferto validato digitalmente da: Dott.ssa ")
    P(d, r, persona(r, straniero=False, sesso="F"), "dopo titolo")
    d.t(", biologa\n")
    return d


def dentista(r):
    d = Doc("preventivo odontoiatrico")
    p = persona(r)
    DITTA(d, r, r.choice(["Studio Dentistico Associato Canepa-Queirolo", "Centro Odontoiatrico Sorriso srl", "STUDIO DENTISTICO DR. PIRAS"]))
    d.t("\n")
    RES(d, r, cat="indirizzo", stile=r.choice(["a capo", "completo", "maiuscolo"]))
    d.t("\nTel. ")
    TEL(d, r, p, "fisso")
    d.t("\n\nPREVENTIVO N. %d/2026\nPaziente: " % r.randint(1, 400))
    P(d, r, p, "dopo etichetta")
    d.t("\nC.F. ")
    CF(d, r, p)
    d.t("\n\nPrestazione | Elemento | Importo\n")
    for x, e, i in [("Ablazione tartaro", "-", 80), ("Otturazione composito", "2.6", 120), ("Devitalizzazione", "3.6", 350), ("Corona in zirconia", "3.6", 750)]:
        d.t("%s | %s | € %d,00\n" % (x, e, i))
    d.t("\nTotale: € 1.300,00 - pagabile in %d rate. Possibile finanziamento con Findomestic.\n\nPer accettazione: " % r.randint(2, 10))
    P(d, r, p, "firma", "C")
    d.t("\n")
    return d


def palestra(r):
    d = Doc("contratto di palestra")
    p = persona(r)
    ASSOC(d, r, r.choice(["Palestra Olympia ASD", "Polisportiva Nuova Aurora ASD", "ASD Fitness Club Le Palme"]))
    d.t(" - Modulo di iscrizione e abbonamento\n\n")
    campi(d, r, p)
    d.t("Abbonamento: %s\nQuota: € %d,00 + € 30,00 tessera associativa\nCertificato medico non agonistico scadenza: %02d/%02d/2027\n\n" % (r.choice(["annuale open", "trimestrale sala pesi", "semestrale corsi"]), r.randint(120, 600), r.randint(1, 28), r.randint(1, 12)))
    d.t("MANDATO DI ADDEBITO per pagamento rateale: IBAN del debitore ")
    IBAN(d, r)
    d.t("\nIn caso di emergenza contattare: ")
    q = persona(r)
    P(d, r, q, "dopo etichetta", r.choice(["NC", "N"]))
    d.t(" ")
    TEL(d, r, q)
    d.t("\n\nFirma dell'iscritto ")
    P(d, r, p, "firma", "NC")
    d.t("\n")
    return d


def telefonia(r):
    d = Doc("contratto e bolletta telefonica")
    p = persona(r)
    op = r.choice(["Vodafone", "TIM", "WindTre", "Iliad", "Fastweb"])
    d.t("%s - Riepilogo della tua proposta di contratto\nOfferta: Casa Fibra + Mobile Unlimited\n\nTitolare: " % op)
    P(d, r, p, "dopo etichetta", r.choice(["NC^", "NC", "CN^"]))
    d.t("\nCodice fiscale: ")
    CF(d, r, p)
    d.t("\nIndirizzo di attivazione: ")
    RES(d, r, stile=r.choice(["completo", "maiuscolo", "a capo"]))
    d.t("\nNumero di rete fissa assegnato: ")
    t, f = tel_fisso(r)
    d.v("telefono", f, t)
    d.t("\nNumero mobile portato: ")
    TEL(d, r, p)
    d.t(" (operatore di provenienza: %s)\nCodice di migrazione: VOA%07d%s\n\nModalità di pagamento: addebito SEPA, IBAN " % (r.choice(["Ho. Mobile", "Kena", "PosteMobile"]), r.randint(0, 9999999), r.choice("ABCDE")))
    IBAN(d, r)
    d.t("\nFattura elettronica a: ")
    MAIL(d, r, p)
    d.t("\n\nBOLLETTA N. %s%08d - periodo %s 2026\nImporto: € %d,%02d - scadenza %02d/%02d/2026\n" % (r.choice("AWX"), r.randint(0, 99999999), r.choice(MESI), r.randint(20, 60), r.randint(0, 99), r.randint(1, 28), r.randint(1, 12)))
    return d


def corriere(r):
    d = Doc("SMS del corriere")
    p = persona(r)
    br = r.choice(["BRT", "GLS", "SDA", "Poste Italiane", "DHL"])
    x = r.random()
    d.t("%s: " % br)
    if x < 0.5:
        d.t("Gentile ")
        P(d, r, p, "dopo titolo", r.choice(["NC^", "NC", "N"]))
        d.t(", la spedizione %d è in consegna oggi tra le %d:00 e le %d:00 in " % (r.randint(10 ** 9, 10 ** 10), r.randint(8, 12), r.randint(13, 18)))
        RES(d, r, stile=r.choice(["via", "completo", "maiuscolo"]))
        d.t(". Il corriere ")
        c = persona(r)
        P(d, r, c, "prosa senza indizio", "N")
        d.t(" potrebbe chiamarla dal ")
        TEL(d, r, c)
        d.t(". Modifica: brt.it/mybrt\n")
    else:
        d.t("spedizione da ")
        DITTA(d, r)
        d.t(" non consegnata: destinatario assente. ")
        d.t("Destinatario: ")
        P(d, r, p, "dopo etichetta", "NC^")
        d.t(", ")
        RES(d, r, stile="maiuscolo")
        d.t(". Ritira presso il Punto di ritiro Tabaccheria n. 12, ")
        RES(d, r, cat="indirizzo", stile="via")
        d.t(", entro 7 giorni. Info: ")
        TEL(d, r, p, "fisso")
        d.t("\n")
    return d


def stanza(r):
    d = Doc("annuncio di stanza in affitto")
    p = persona(r)
    d.t("AFFITTASI STANZA SINGOLA a studentessa o lavoratrice, zona %s, vicino fermata metro.\n" % r.choice(["Università", "stazione", "centro storico", "ospedale"]))
    d.t("Appartamento in ")
    RES(d, r, cat="indirizzo", stile="via")
    d.t(", 3° piano con ascensore, 2 bagni, cucina abitabile, wi-fi incluso. € %d/mese + spese condominiali. Contratto transitorio con registrazione.\n" % r.randint(250, 550))
    d.t("No agenzie. Chiedere di ")
    P(d, r, p, "dopo etichetta", r.choice(["N", "NC"]))
    d.t(" al ")
    TEL(d, r, p)
    d.t(r.choice([" (anche WhatsApp)", " dopo le 18", ""]) + " oppure ")
    MAIL(d, r, p)
    d.t("\n")
    return d


def cohousing(r):
    d = Doc("regolamento di co-housing")
    ps = [persona(r) for _ in range(r.randint(3, 5))]
    d.t("REGOLAMENTO INTERNO DELLA CASA CONDIVISA\n")
    RES(d, r, cat="indirizzo", stile=r.choice(["completo", "maiuscolo"]))
    d.t("\n\n1. Turni di pulizia degli spazi comuni (cucina, lavanderia, orto):\n")
    for i, p in enumerate(ps):
        d.t("   settimana %d: " % (i + 1))
        P(d, r, p, "in tabella", r.choice(["N", "NC", "C"]))
        d.t("\n")
    d.t("2. La cassa comune è tenuta da ")
    P(d, r, ps[0], "ripetuto", "N")
    d.t("; le quote (€ 40 al mese) si versano entro il 5 sull'IBAN ")
    IBAN(d, r)
    d.t(".\n3. Gli ospiti per più di tre notti vanno comunicati in chat.\n4. Il referente per il proprietario è ")
    P(d, r, ps[1], "prosa senza indizio", "NC")
    d.t(" (")
    TEL(d, r, ps[1])
    d.t(").\n5. La bici elettrica comune è custodita nel cortile; le chiavi del lucchetto sono appese in cucina.\n")
    return d


def newsletter(r):
    d = Doc("newsletter di associazione")
    a = r.choice(ASSOCIAZIONI)
    ASSOC(d, r, a)
    d.t(" - Notizie di %s\n\nCari soci e care socie,\n" % r.choice(MESI))
    pr = persona(r)
    d.t("l'assemblea ha eletto presidente ")
    P(d, r, pr, "prosa senza indizio", "NC")
    d.t(", che succede a ")
    P(d, r, persona(r), "prosa senza indizio", "NC")
    d.t(" dopo sei anni. Grazie a entrambi!\n\nPROSSIMI APPUNTAMENTI\n- Sabato %d: mercatino del riuso in " % r.randint(1, 28))
    RES(d, r, cat="indirizzo", stile=r.choice(["via", "completo"]))
    d.t("\n- Domenica %d: gita a Matera con pullman della ditta " % r.randint(1, 28))
    DITTA(d, r, r.choice(["Autolinee Cuomo srl", "Viaggi Tozzi snc", "AUTOSERVIZI PAGLIARA S.R.L."]))
    d.t(". Iscrizioni da ")
    s = persona(r)
    P(d, r, s, "prosa senza indizio", r.choice(["N", "NC"]))
    d.t(" (")
    TEL(d, r, s)
    d.t(")\n\nRinnovo della tessera 2027: € 15 con bonifico sull'IBAN dell'associazione ")
    IBAN(d, r)
    d.t(" (causale: quota associativa e nome del socio).\n\nPer cancellarti dalla newsletter rispondi a questa e-mail.\n")
    return d


def bollettino(r):
    d = Doc("bollettino parrocchiale")
    chiesa = r.choice(["San Giuseppe Lavoratore", "Santa Rita da Cascia", "San Pio X", "Santi Pietro e Paolo"])
    d.t("PARROCCHIA %s - Foglio settimanale\n\n" % chiesa.upper())
    d.t("NELLA CASA DEL PADRE: ricordiamo nella preghiera ")
    P(d, r, persona(r, straniero=False), "prosa senza indizio", "NC")
    d.t(" e ")
    P(d, r, persona(r, straniero=False), "prosa senza indizio", "NC")
    d.t(", salutati in settimana dalla comunità.\n\nBATTESIMI: domenica accoglieremo ")
    P(d, r, persona(r), "prosa senza indizio", r.choice(["N", "NC"]))
    d.t(" e ")
    P(d, r, persona(r), "prosa senza indizio", "NC")
    d.t(".\n\nCARITAS: il centro d'ascolto è aperto il martedì. Per la raccolta alimentari rivolgersi a ")
    v = persona(r)
    P(d, r, v, "prosa senza indizio", r.choice(["N", "NC"]))
    d.t(" (")
    TEL(d, r, v)
    d.t(").\nOfferte per i restauri del campanile: IBAN ")
    IBAN(d, r)
    d.t(" intestato alla Parrocchia.\n\nOrari delle Messe: feriali 18:30, festivi 8:00 - 10:30 - 18:30. Don ")
    P(d, r, persona(r, straniero=False, sesso="M"), "dopo titolo", "N")
    d.t(" è raggiungibile in canonica.\n")
    return d


def articolo(r):
    d = Doc("articolo di giornale locale")
    p, q = persona(r), persona(r)
    com = r.choice(COMUNI)[0]
    d.t("%s. Brutta avventura ieri pomeriggio per " % com.upper())
    P(d, r, p, "prosa senza indizio", "NC")
    d.t(", %d anni, titolare di " % r.randint(25, 80))
    DITTA(d, r)
    d.t(": mentre rientrava a casa in ")
    RES(d, r, stile="via")
    d.t(" è stato avvicinato da due giovani che gli hanno strappato il borsello. Decisivo" if p.sesso == "M" else " è stata avvicinata da due giovani che le hanno strappato la borsa. Decisivo")
    d.t(" l'intervento di un passante, ")
    P(d, r, q, "prosa senza indizio", "NC")
    d.t(", che ha annotato la targa dello scooter, ")
    TARGA(d, r)
    d.t(", e allertato i Carabinieri. \"Ho solo fatto quello che chiunque avrebbe fatto\", ha detto ")
    P(d, r, q, "ripetuto", "C")
    d.t(". ")
    P(d, r, p, "ripetuto", r.choice(["C", "N"]))
    d.t(" se l'è cavata con qualche escoriazione, medicata al pronto soccorso dell'ospedale civile. Il sindaco ha annunciato nuove telecamere nel centro storico.\n")
    return d


def consiglio_istituto(r):
    d = Doc("verbale del consiglio d'istituto")
    ps = [persona(r) for _ in range(6)]
    d.t("VERBALE N. %d DEL CONSIGLIO DI ISTITUTO\n\nIl giorno %d del mese di %s dell'anno 2026, alle ore 17:00, nell'aula magna si riunisce il Consiglio di Istituto.\n\nPresenti: il Dirigente scolastico prof. " % (r.randint(1, 12), r.randint(1, 28), r.choice(MESI)))
    P(d, r, ps[0], "dopo titolo", "NC")
    d.t("; per la componente docenti ")
    P(d, r, ps[1], "dopo ruolo", r.choice(["NC", "CN"]))
    d.t(", ")
    P(d, r, ps[2], "dopo ruolo", "NC")
    d.t("; per i genitori ")
    P(d, r, ps[3], "dopo ruolo", "NC")
    d.t(" (presidente) e ")
    P(d, r, ps[4], "dopo ruolo", "NC")
    d.t("; per il personale ATA ")
    P(d, r, ps[5], "dopo ruolo", "I")
    d.t(".\n\nPunto 1. Il presidente ")
    P(d, r, ps[3], "ripetuto", "C")
    d.t(" illustra la proposta di viaggio d'istruzione a Napoli con la ditta ")
    DITTA(d, r, r.choice(["Autolinee Cuomo srl", "Viaggi Tozzi snc", "Agenzia Viaggi Mareblu di Sannino Ciro"]))
    d.t(". Approvato all'unanimità.\nPunto 2. La docente ")
    P(d, r, ps[2], "ripetuto", "C")
    d.t(" chiede l'acquisto di 12 tablet. Approvato con un astenuto.\n\nLa seduta è tolta alle 18:45.\n\nIl segretario\t\t\tIl presidente\n")
    P(d, r, ps[4], "firma", "C")
    d.t("\t\t\t")
    P(d, r, ps[3], "firma", "NC")
    d.t("\n")
    return d


def seggio(r):
    d = Doc("lista elettorale di sezione")
    d.t("COMUNE DI %s - ELEZIONI COMUNALI\nLISTA SEZIONALE - SEZIONE N. %d\nSeggio: Scuola Primaria \"E. De Amicis\"\n\n" % (r.choice(COMUNI)[0].upper(), r.randint(1, 60)))
    d.t("N.\tCognome e nome\tData di nascita\tLuogo di nascita\tIndirizzo\n")
    for i in range(r.randint(4, 6)):
        p = persona(r)
        d.t("%d\t" % r.randint(1, 900))
        P(d, r, p, "in tabella", r.choice(["CN^", "CN"]))
        d.t("\t")
        t, f = data_testo(r, p, "cifre")
        d.v("data di nascita", f, t)
        d.t("\t")
        t, f = luogo_testo(r, p)
        d.v("luogo di nascita", f, t)
        d.t("\t")
        t, f = ind_testo(r, indirizzo(r), "via")
        d.v("residenza", "in tabella", t)
        d.t("\n")
    return d


def giudice_pace(r):
    d = Doc("ricorso al giudice di pace")
    p = persona(r)
    av = persona(r, straniero=False)
    d.t("UFFICIO DEL GIUDICE DI PACE DI %s\n\nRICORSO IN OPPOSIZIONE A SANZIONE AMMINISTRATIVA\n(art. 7 D.Lgs. 150/2011)\n\n" % r.choice(COMUNI)[0].upper())
    ANAG(d, r, p, tel=False, email=False)
    d.t(", rappresentato/a e difeso/a dall'")
    d.t("Avv. ")
    P(d, r, av, "dopo titolo")
    d.t(" del Foro di %s, presso il cui studio in " % r.choice(COMUNI)[0])
    RES(d, r, cat="indirizzo")
    d.t(" elegge domicilio, PEC ")
    PEC(d, r, av)
    d.t(",\n\nRICORRE\n\ncontro il verbale n. %d/2026 della Polizia Locale, notificato il %02d/%02d/2026, relativo al veicolo targato " % (r.randint(1000, 99999), r.randint(1, 28), r.randint(1, 12)))
    TARGA(d, r)
    d.t(", per asserito superamento del limite di velocità rilevato dall'apparecchio posto sulla SS %d.\n\nMOTIVI: mancata taratura periodica del dispositivo; assenza della segnaletica di preavviso; al momento del fatto il veicolo era condotto da " % r.randint(1, 700))
    q = persona(r)
    P(d, r, q, "prosa senza indizio", "NC")
    d.t(", titolare di ")
    DOC(d, r, q)
    d.t(".\n\nChiede la sospensione e l'annullamento del verbale.\n")
    luogo_data(d, r)
    P(d, r, av, "firma", r.choice(["I", "NC"]))
    d.t("\n")
    return d


def modello730(r):
    d = Doc("riepilogo del modello 730")
    p = persona(r)
    d.t("MODELLO 730/2026 - PROSPETTO DI LIQUIDAZIONE\nCAF: ")
    DITTA(d, r, r.choice(["CAF Servizi Fiscali Srl", "Centro Assistenza Fiscale Lavoratori S.R.L.", "CAF ITALIA SERVIZI SPA"]))
    d.t("\n\nDICHIARANTE\n")
    campi(d, r, p, maiuscole=True)
    d.t("CONIUGE\n")
    c = persona(r)
    d.t("CODICE FISCALE: ")
    CF(d, r, c)
    d.t("\nFAMILIARI A CARICO\nF1 ")
    f = persona(r)
    CF(d, r, f)
    d.t("  100%%  mesi 12\n\nReddito complessivo: %d,00\nIrpef netta: %d,00\nDetrazioni per spese sanitarie: %d,00\nRimborso: %d,00\n\nIl rimborso sarà erogato dal sostituto d'imposta " % (r.randint(15000, 60000), r.randint(2000, 12000), r.randint(100, 800), r.randint(50, 2000)))
    DITTA(d, r)
    d.t(" nella retribuzione di luglio.\n")
    return d


def f24(r):
    d = Doc("modello F24")
    p = persona(r)
    d.t("MODELLO F24 - DELEGA IRREVOCABILE A: %s   AGENZIA %s   PROV. %s\n\nCONTRIBUENTE\nCODICE FISCALE ")
    d.parti[-1] = d.parti[-1]
    txt = "MODELLO F24 - DELEGA IRREVOCABILE A: %s   AGENZIA %s   PROV. %s\n\nCONTRIBUENTE\nCODICE FISCALE " % (r.choice(BANCHE)[0].upper(), r.choice(COMUNI)[0].upper(), r.choice(COMUNI)[1])
    d.parti, d.n = [txt], len(txt)
    CF(d, r, p)
    d.t("\nDATI ANAGRAFICI  cognome, denominazione o ragione sociale  ")
    d.v("persona", "maiuscolo", p.cognome.upper(), (0, len(p.cognome)))
    d.t("   nome  ")
    d.v("persona", "maiuscolo", p.nome.upper())
    d.t("\ndata di nascita  ")
    d.v("data di nascita", "cifre", "%02d %02d %d" % (p.g, p.m, p.a))
    d.t("   sesso %s   comune (o Stato estero) di nascita  " % p.sesso)
    t, f = luogo_testo(r, p)
    d.v("luogo di nascita", "maiuscolo", t.upper())
    a = indirizzo(r)
    d.t("\nDOMICILIO FISCALE  comune  %s  prov. %s  via e numero civico  " % (a.com.upper(), a.prov))
    d.v("residenza", "maiuscolo", (a.dug + " " + a.odo + " " + a.civ).upper())
    d.t("\n\nSEZIONE IMU E ALTRI TRIBUTI LOCALI\ncodice ente  tributo  anno  importo\n%s  3918  2026  %d,00\n%s  3912  2026  %d,00\n\nSALDO FINALE EURO %d,00\nMODALITÀ DI PAGAMENTO: addebito su c/c IBAN " % (r.choice(COMUNI)[3], r.randint(100, 900), r.choice(COMUNI)[3], r.randint(100, 900), r.randint(200, 1800)))
    IBAN(d, r)
    d.t("\n")
    return d


def erogazione(r):
    d = Doc("ricevuta di erogazione liberale")
    p = persona(r)
    a = r.choice(ASSOCIAZIONI)
    ASSOC(d, r, a)
    d.t("\nEnte del Terzo Settore iscritto al RUNTS - C.F. ")
    d.v("partita IVA", "compatto", partita_iva(r))
    d.t("\nSede: ")
    RES(d, r, cat="indirizzo")
    d.t("\n\nRICEVUTA N. %d/2026\n\nSi attesta di aver ricevuto da " % r.randint(1, 500))
    P(d, r, p, "prosa senza indizio")
    d.t(", C.F. ")
    CF(d, r, p)
    d.t(", residente in ")
    RES(d, r)
    d.t(", la somma di € %d,00 a titolo di erogazione liberale, versata con bonifico dall'IBAN " % r.randint(20, 2000))
    IBAN(d, r)
    d.t(".\nLa donazione è detraibile ai sensi dell'art. 83 del D.Lgs. 117/2017.\n\nIl Tesoriere\n")
    P(d, r, persona(r), "firma")
    d.t("\n")
    return d


def crowdfunding(r):
    d = Doc("pagina di raccolta fondi")
    p = persona(r)
    k = persona(r, straniero=p.straniero)
    k.cognome, k.particella = p.cognome, p.particella
    d.t("Aiutiamo %s a tornare a camminare\n\nOrganizzata da " % k.nome)
    d.parti[-1] = "Aiutiamo "
    d.n = len("Aiutiamo ")
    P(d, r, k, "prosa senza indizio", "N")
    d.t(" a tornare a camminare\n\nOrganizzata da ")
    P(d, r, p, "dopo ruolo")
    d.t(" · %s\n\nObiettivo € %d.000 · raccolti € %d.%03d da %d donatori\n\n" % (r.choice(COMUNI)[0], r.randint(10, 80), r.randint(1, 9), r.randint(0, 999), r.randint(20, 400)))
    d.t("Mi chiamo ")
    P(d, r, p, "ripetuto", "N")
    d.t(", sono la zia/lo zio di ")
    P(d, r, k, "ripetuto", "N")
    d.t(", che a novembre è stato investito mentre andava a scuola in bicicletta. Servono terapie in una clinica specializzata all'estero. Ogni euro conta!\n\nAggiornamento: grazie a ")
    DITTA(d, r)
    d.t(" e al gruppo scout per la cena di beneficenza.\n\nChi preferisce il bonifico può usare l'IBAN ")
    IBAN(d, r)
    d.t(" intestato a ")
    P(d, r, p, "ripetuto", r.choice(["NC", "CN"]))
    d.t(".\n\nUltime donazioni:\n")
    for _ in range(3):
        q = persona(r)
        P(d, r, q, "in tabella", r.choice(["NC", "I", "N"]))
        d.t(" · € %d\n" % r.choice([10, 20, 25, 50, 100]))
    d.t("Anonimo · € 30\n")
    return d


def app_mail(r):
    d = Doc("e-mail di registrazione o recupero password")
    p = persona(r)
    app = r.choice(["MyBooking", "Satispay", "Tessera Fedeltà Esselunga", "Area Riservata Cittadino", "FitApp"])
    e = email_persona(r, p)
    d.t("Da: %s <no-reply@%s.it>\nA: " % (app, re.sub(r"\W", "", app.lower())[:10]))
    if r.random() < 0.5:
        P(d, r, p, "dopo etichetta", "NC")
        d.t(" <")
        d.v("e-mail", "tra angolari", e)
        d.t(">")
    else:
        d.v("e-mail", "semplice", e)
    d.t("\nOggetto: %s\n\n" % r.choice(["Reimposta la tua password", "Benvenuto! Conferma il tuo indirizzo", "Nuovo accesso al tuo account"]))
    d.t("Ciao ")
    P(d, r, p, "dopo titolo", r.choice(["N", "N", "NC"]))
    d.t(",\n\nabbiamo ricevuto una richiesta per l'account ")
    d.v("e-mail", "semplice", e)
    d.t(". Per continuare clicca sul link qui sotto entro 24 ore:\nhttps://account.example.it/r/%s\n\nSe non sei stato tu, ignora questo messaggio. Numero di telefono associato all'account: " % "".join(r.choice("abcdef0123456789") for _ in range(16)))
    t, f = tel_testo(r, p.cell)
    d.v("telefono", f, t)
    d.t("\n\nIl team di %s\n" % app)
    return d


def reso(r):
    d = Doc("modulo di reso")
    p = persona(r)
    d.t("MODULO DI RECESSO E RESO\n(da compilare e inserire nel pacco)\n\nVenditore: ")
    DITTA(d, r)
    d.t(", ")
    RES(d, r, cat="indirizzo", stile=r.choice(["completo", "maiuscolo"]))
    d.t("\n\nCon la presente io ")
    P(d, r, p, "dopo etichetta")
    d.t(" notifico il recesso dal contratto di vendita dei seguenti beni: %s, ordinato il %02d/%02d/2026, ricevuto il %02d/%02d/2026.\n\n" % (r.choice(["friggitrice ad aria 5 L", "scarpe da trail n. 42", "zaino da trekking 40 L"]), r.randint(1, 28), r.randint(1, 12), r.randint(1, 28), r.randint(1, 12)))
    d.t("Indirizzo del consumatore: ")
    RES(d, r, stile=r.choice(["a capo", "completo"]))
    d.t("\nTelefono: ")
    TEL(d, r, p)
    d.t("\nRimborso sulla carta usata per l'acquisto (")
    c = carta(r)
    d.v("carta", "trattini", carta_gruppi(c, "-"))
    d.t(") oppure su IBAN ")
    IBAN(d, r)
    d.t("\n\nData e firma ")
    P(d, r, p, "firma", "C")
    d.t("\n")
    return d


def dogana(r):
    d = Doc("dichiarazione doganale")
    p, q = persona(r, straniero=False), persona(r, straniero=True)
    d.t("CN23 - DICHIARAZIONE IN DOGANA\n\nMittente:\n")
    P(d, r, q, "mittente", "NC^")
    d.t("\n")
    d.v("residenza", "estero", r.choice(["Str. Mihai Eminescu 14, bl. A3, ap. 7, 600200 Bacău, Romania", "Rruga e Durrësit 112, 1001 Tiranë, Albania", "ul. Piotrkowska 45/12, 90-001 Łódź, Polska", "Av. Nueve de Octubre 1320, Guayaquil, Ecuador", "14 Rue Al Massira, Khouribga, Maroc"]))
    d.t("\nTel. ")
    TEL(d, r, q, "estero")
    d.t("\n\nDestinatario:\n")
    P(d, r, p, "dopo etichetta", "NC^")
    d.t("\n")
    RES(d, r, stile="maiuscolo")
    d.t("\nTel. ")
    TEL(d, r, p)
    d.t("\nCodice fiscale del destinatario (per sdoganamento): ")
    CF(d, r, p)
    d.t("\n\nDescrizione del contenuto\tQuantità\tPeso\tValore\n%s\t%d\t%.1f kg\t%d EUR\n%s\t%d\t%.1f kg\t%d EUR\n\nCategoria: [X] Regalo [ ] Merce [ ] Campione\nCodice SA: %d\n" % (r.choice(["indumenti usati", "dolci tipici", "libri"]), r.randint(1, 5), r.uniform(0.2, 3), r.randint(10, 80), r.choice(["spezie", "giocattoli", "cosmetici"]), r.randint(1, 5), r.uniform(0.2, 2), r.randint(5, 40), r.randint(100000, 999999)))
    return d


def foglio_soci(r):
    d = Doc("registro presenze di corso di formazione")
    sep = r.choice([" | ", "\t", " | "])
    d.t("CORSO DI FORMAZIONE OBBLIGATORIA SULLA SICUREZZA (D.Lgs. 81/2008) - RISCHIO MEDIO\nSoggetto formatore: ")
    DITTA(d, r, r.choice(["Formazione Sicura S.r.l.", "ENTE BILATERALE EDILIZIA", "Consulenze Mastrogiacomo & Partners srl"]))
    d.t("\nSede del corso: ")
    RES(d, r, cat="indirizzo", stile=r.choice(["completo", "via"]))
    d.t("\nDocente: ")
    P(d, r, persona(r, straniero=False), "dopo etichetta", r.choice(["NC", "I"]))
    d.t("\n\n" + sep.join(["N.", "Cognome", "Nome", "Codice fiscale", "Cellulare", "E-mail", "Ore"]) + "\n")
    for i in range(r.randint(4, 7)):
        p = persona(r)
        d.t(str(1 + i) + sep)
        d.v("persona", "in tabella", p.cognome, (0, len(p.cognome)))
        d.t(sep)
        d.v("persona", "in tabella", p.nome)
        d.t(sep)
        CF(d, r, p)
        d.t(sep)
        t, f = tel_qualsiasi(r, p)
        d.v("telefono", "in tabella", t)
        d.t(sep)
        if r.random() < 0.8:
            d.v("e-mail", "in tabella", email_persona(r, p))
        else:
            d.t("-")
        d.t(sep + r.choice(["8", "8", "6", "4 (assente II modulo)"]) + "\n")
    return d


def vocale(r):
    d = Doc("trascrizione di messaggio vocale")
    p, q = persona(r), persona(r)
    d.t("[Messaggio vocale - 0:%02d - trascrizione automatica]\n\n" % r.randint(20, 59))
    d.t("Ciao ")
    P(d, r, q, "dopo titolo", "N")
    d.t(" sono ")
    P(d, r, p, "prosa senza indizio", r.choice(["N", "NC"]))
    d.t(" senti ti volevo dire che domani non riesco a passare per le chiavi perché ho il turno lungo al magazzino allora ti lascio il numero di ")
    c = persona(r)
    d.t("mio cognato " if c.sesso == "M" else "mia cognata ")
    P(d, r, c, "prosa senza indizio", "NC")
    d.t(" che è ")
    cell = c.cell
    t = " ".join(cell[i:i + 3] for i in range(0, 9, 3)) + " " + cell[9]
    d.v("telefono", "dettato", t)
    d.t(" eh l'indirizzo è ")
    a = indirizzo(r, regionale=False)
    a.civ = str(r.randint(2, 90))
    d.v("residenza", "dettato", a.dug.lower() + " " + a.odo + " " + num_lettere(int(a.civ)))
    d.t(" citofono ")
    P(d, r, c, "ripetuto", "C")
    d.t(" secondo piano ok ciao ciao\n")
    return d


def volantino_annuncio(r):
    d = Doc("offerta di passaggio in car pooling")
    p = persona(r)
    a, b = r.sample([c[0] for c in COMUNI], 2)
    d.t("OFFRO PASSAGGIO %s → %s ogni %s, partenza ore %d:%02d, ritorno il venerdì pomeriggio. %d posti liberi su %s, contributo spese € %d a tratta.\n" % (a.upper(), b.upper(), r.choice(["lunedì", "martedì", "domenica sera"]), r.randint(5, 9), r.choice([0, 15, 30]), r.randint(1, 3), r.choice(MARCHI[:5]), r.randint(5, 25)))
    d.t("Ritrovo davanti al ")
    d.t(r.choice(["casello autostradale", "parcheggio della stazione", "distributore all'uscita della tangenziale"]))
    d.t(". Auto targata ")
    TARGA(d, r)
    d.t(", non fumatori, bagagli piccoli. Scrivere o telefonare al ")
    TEL(d, r, p)
    d.t(" - ")
    P(d, r, p, "firma", r.choice(["N", "NC"]))
    d.t(r.choice([".\n", ", grazie.\n", "\n"]))
    return d


def servizio_civico(r):
    d = Doc("domanda di occupazione di suolo pubblico")
    p = persona(r)
    d.t("Al Comune di %s\nSettore Attività Produttive - Ufficio Occupazione Suolo Pubblico\n\nOGGETTO: richiesta di concessione temporanea di suolo pubblico per manifestazione\n\n" % r.choice(COMUNI)[0])
    ANAG(d, r, p, doc=r.random() < 0.3)
    d.t(", in qualità di presidente e legale rappresentante di ")
    ASSOC(d, r)
    d.t(", con sede in ")
    RES(d, r, cat="indirizzo", stile=r.choice(["completo", "via"]))
    d.t(",\n\nCHIEDE\n\nl'occupazione di un'area di mq %d in " % r.randint(20, 300))
    RES(d, r, cat="indirizzo", stile="via")
    d.t(" il giorno %d %s 2026 dalle ore 15:00 alle 24:00 per la \"%s\".\n\n" % (r.randint(1, 28), r.choice(MESI), r.choice(["Festa d'autunno", "Sagra della castagna", "Notte bianca dei ragazzi", "Mostra mercato dell'artigianato"])))
    d.t("Montaggio di palco e gazebo a cura di ")
    DITTA(d, r)
    d.t(", P.IVA ")
    PIVA(d, r)
    d.t(". Responsabile della sicurezza durante l'evento: ")
    q = persona(r)
    P(d, r, q, "dopo ruolo")
    d.t(", reperibile al ")
    TEL(d, r, q)
    d.t(".\n\nSi allega ricevuta del versamento del canone unico patrimoniale.\n")
    luogo_data(d, r)
    firma(d, r, p, "\nIl richiedente\n")
    return d


def sms(r):
    d = Doc("conversazione SMS")
    a, b = persona(r), persona(r)
    ta = tel_testo(r, a.cell, "+39 attaccato")[0]
    d.t("Conversazione con ")
    d.v("telefono", "+39 attaccato", ta)
    d.t("\n\n")
    righe = [(a, "Ciao, sono %s, la vicina del terzo piano. Ho trovato un vostro pacco davanti al portone"),
             (b, "Grazie mille! Passo stasera verso le 20, va bene?"),
             (a, "Sì certo. Se non rispondo citofona a mio marito, campanello %s"),
             (b, "Perfetto. Intanto ti giro il numero di mia sorella %s che abita al piano terra, se serve: %s"),
             (a, "Ok salvato 👍")]
    for chi, frase in righe:
        d.t("[%02d/%02d/26, %02d:%02d] " % (r.randint(1, 28), r.randint(1, 12), r.randint(7, 22), r.randint(0, 59)))
        P(d, r, chi, "mittente", r.choice(["N", "NC", "N"]))
        d.t(": ")
        parti = frase.split("%s")
        for i, pz in enumerate(parti):
            d.t(pz)
            if i == len(parti) - 1:
                break
            if "sono" in pz:
                P(d, r, a, "ripetuto", "N")
            elif "campanello" in pz:
                d.v("persona", "ripetuto", a.cognome.upper(), (0, len(a.cognome)))
            elif "sorella" in pz and i == 0:
                s = persona(r, straniero=b.straniero, sesso="F")
                s.cognome, s.particella = b.cognome, b.particella
                P(d, r, s, "prosa senza indizio", "N")
            else:
                t, f = tel_testo(r, s.cell)
                d.v("telefono", "senza indizio", t)
        d.t("\n")
    return d


def centro_estivo(r):
    d = Doc("iscrizione al centro estivo")
    g = persona(r)
    k = persona(r, straniero=g.straniero)
    k.a = r.randint(2013, 2020)
    k.cognome, k.particella = g.cognome, g.particella
    k.cf = codice_fiscale(k.nome, k.cognome, k.sesso, k.g, k.m, k.a, k.luogo[3])
    d.t("CENTRO ESTIVO COMUNALE \"%s\" - ESTATE 2026\nModulo di iscrizione\n\n" % r.choice(["Giocaestate", "Sole e Sport", "Estate Ragazzi"]))
    d.t("Il genitore ")
    P(d, r, g, "dopo ruolo")
    d.t(", cell. ")
    TEL(d, r, g)
    d.t(", e-mail ")
    MAIL(d, r, g)
    d.t("\nchiede l'iscrizione del/della figlio/a:\n\n")
    d.t("Nome e cognome: ")
    P(d, r, k, "dopo etichetta", "NC")
    d.t("\n")
    NASC(d, r, k, etichetta=True)
    d.t("\nC.F.: ")
    CF(d, r, k)
    d.t("\nScuola frequentata: primaria %s\nSettimane: %s\nAllergie/intolleranze: %s\n\nPersone delegate al ritiro:\n" % (r.choice(["G. Rodari", "Collodi", "A. Manzoni"]), r.choice(["1-2-3", "2-4", "tutte"]), r.choice(["nessuna", "lattosio", "frutta a guscio"])))
    for _ in range(2):
        q = persona(r)
        d.t("- ")
        P(d, r, q, "in tabella", "NC")
        d.t(", ")
        DOC(d, r, q)
        d.t("\n")
    d.t("\nPagamento: quota € %d con carta " % r.randint(60, 300))
    c = carta(r)
    CARTA(d, r, c)
    d.t(" o bonifico alla tesoreria comunale (Banca d'Italia - conto di tesoreria).\n")
    return d


def rimborso_biglietto(r):
    d = Doc("domanda di abbonamento al trasporto pubblico")
    p = persona(r)
    az = r.choice(["Azienda Trasporti Metropolitani", "Consorzio Trasporti Pubblici", "Azienda Mobilità Regionale"])
    d.t("%s\nRICHIESTA DI ABBONAMENTO ANNUALE AGEVOLATO\n(studenti e over 65)\n\n" % az.upper())
    campi(d, r, p)
    d.t("Documento di identità: ")
    et, t, f = documento(r, p)
    d.v("documento", f, t)
    d.t("\nTipo abbonamento: %s\nFascia ISEE: %s\nFototessera: allegata\n\n" % (r.choice(["urbano", "extraurbano zona 3", "integrato treno + bus"]), r.choice(["fino a 10.000 €", "10.000-20.000 €", "oltre 20.000 €"])))
    d.t("Pagamento con carta ")
    c = carta(r)
    sep = r.choice([" ", "-"])
    d.v("carta", "a gruppi" if sep == " " else "trattini", carta_gruppi(c, sep))
    d.t(" intestata a ")
    q = p if r.random() < 0.6 else persona(r)
    P(d, r, q, "ripetuto" if q is p else "dopo etichetta", "NC^")
    d.t("\noppure rateizzazione con addebito su IBAN ")
    IBAN(d, r, estero=r.random() < 0.2)
    d.t("\n\nLa tessera sarà spedita a: ")
    RES(d, r, stile=r.choice(["completo", "a capo", "maiuscolo"]))
    d.t("\n\nData ")
    d.t("%02d/%02d/2026" % (r.randint(1, 28), r.randint(1, 12)))
    firma(d, r, p, "   Firma ")
    return d


MODELLI = [sms, centro_estivo, rimborso_biglietto, scia, catasto, immatricolazione, tesi, borsa, veterinario, microchip, vendita_veicolo, revisione,
           apertura_conto, finanziamento, mutuo, pensione, naspi, inail, candidatura, tirocinio, colf, battesimo,
           unione_civile, divorzio, affidamento, pagella, albergo, schedina, viaggio, cup, vaccinale, laboratorio,
           dentista, palestra, telefonia, corriere, stanza, cohousing, newsletter, bollettino, articolo,
           consiglio_istituto, seggio, giudice_pace, modello730, f24, erogazione, crowdfunding, app_mail, reso,
           dogana, foglio_soci, vocale, volantino_annuncio, servizio_civico]
