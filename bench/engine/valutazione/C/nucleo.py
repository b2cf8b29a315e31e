# Mattoni dell'insieme C: identificativi con caratteri di controllo validi,
# persone, indirizzi, telefoni, e il costruttore di documenti annotati.
import random
import re
import unicodedata

from dati import *

CATEGORIE = ["persona", "ditta", "telefono", "residenza", "indirizzo", "data di nascita",
             "luogo di nascita", "codice fiscale", "partita IVA", "IBAN", "e-mail", "documento",
             "carta", "targa"]

# ---------------------------------------------------------------- controllo
_DISPARI = {c: v for c, v in zip("0123456789", [1, 0, 5, 7, 9, 13, 15, 17, 19, 21])}
_DISPARI.update(zip("ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                    [1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18, 20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23]))
_PARI = {c: i for i, c in enumerate("0123456789")}
_PARI.update({c: i for i, c in enumerate("ABCDEFGHIJKLMNOPQRSTUVWXYZ")})


def car_controllo(s):
    tot = 0
    for i, c in enumerate(s):
        tot += _DISPARI[c] if i % 2 == 0 else _PARI[c]
    return chr(ord("A") + tot % 26)


def ascii_lettere(s):
    s = s.replace("ł", "l").replace("Ł", "L")
    s = unicodedata.normalize("NFD", s)
    return "".join(c for c in s if c.isalpha() and ord(c) < 128).upper()


def _cons_voc(s):
    s = ascii_lettere(s)
    return [c for c in s if c not in "AEIOU"], [c for c in s if c in "AEIOU"]


def cf_cognome(s):
    c, v = _cons_voc(s)
    return ("".join(c + v) + "XXX")[:3]


def cf_nome(s):
    c, v = _cons_voc(s)
    if len(c) >= 4:
        c = [c[0], c[2], c[3]]
    return ("".join(c + v) + "XXX")[:3]


MESI_CF = "ABCDEHLMPRST"


def codice_fiscale(nome, cognome, sesso, g, m, a, belfiore):
    gg = g + (40 if sesso == "F" else 0)
    base = cf_cognome(cognome) + cf_nome(nome) + "%02d" % (a % 100) + MESI_CF[m - 1] + "%02d" % gg + belfiore
    return base + car_controllo(base)


def cf_valido(cf):
    return bool(re.fullmatch(r"[A-Z]{6}\d\d[A-EHLMPRST]\d\d[A-Z]\d{3}[A-Z]", cf)) and car_controllo(cf[:15]) == cf[15]


def luhn_somma(cifre):
    tot = 0
    for i, c in enumerate(reversed(cifre)):
        n = int(c)
        if i % 2 == 1:
            n *= 2
            if n > 9:
                n -= 9
        tot += n
    return tot


def luhn_completa(parz):
    return parz + str((10 - luhn_somma(parz + "0") % 10) % 10)


def luhn_valido(s):
    return luhn_somma(s) % 10 == 0


def partita_iva(r):
    return luhn_completa("".join(str(r.randint(0, 9)) for _ in range(7)) + "%03d" % r.randint(1, 100))


def piva_valida(s):
    return bool(re.fullmatch(r"\d{11}", s)) and luhn_valido(s)


def _iban_num(s):
    s = s[4:] + s[:4]
    return int("".join(str(int(c, 36)) for c in s))


def iban_da_bban(paese, bban):
    chk = 98 - _iban_num(paese + "00" + bban) % 97
    return paese + "%02d" % chk + bban


def iban_valido(s):
    s = re.sub(r"\s", "", s)
    return bool(re.fullmatch(r"[A-Z]{2}\d\d[A-Z0-9]{10,30}", s)) and _iban_num(s) % 97 == 1


def iban_it(r, abi=None):
    abi = abi or r.choice(BANCHE)[1]
    cab = "%05d" % r.randint(1000, 99999)
    conto = "%012d" % r.randint(1, 10 ** 10) if r.random() < 0.6 else "CC%010d" % r.randint(1, 10 ** 9)
    body = abi + cab + conto
    cin = car_controllo(body)
    return iban_da_bban("IT", cin + body)


def iban_estero(r):
    k = r.choice(["DE", "RO", "FR", "ES"])
    if k == "DE":
        b = "".join(str(r.randint(0, 9)) for _ in range(18))
    elif k == "RO":
        b = r.choice(["BTRL", "RNCB", "BRDE"]) + "".join(str(r.randint(0, 9)) for _ in range(16))
    elif k == "FR":
        b = "".join(str(r.randint(0, 9)) for _ in range(10)) + "".join(r.choice("ABCDEFGHJK0123456789") for _ in range(11)) + "%02d" % r.randint(0, 99)
    else:
        b = "".join(str(r.randint(0, 9)) for _ in range(20))
    return iban_da_bban(k, b)


def carta(r):
    tipo = r.choice(["visa", "mc", "amex"])
    if tipo == "visa":
        p = "4" + "".join(str(r.randint(0, 9)) for _ in range(14))
    elif tipo == "mc":
        p = "5" + str(r.randint(1, 5)) + "".join(str(r.randint(0, 9)) for _ in range(13))
    else:
        p = r.choice(["34", "37"]) + "".join(str(r.randint(0, 9)) for _ in range(12))
    return luhn_completa(p)


def carta_gruppi(n, sep=" "):
    if len(n) == 15:
        return n[:4] + sep + n[4:10] + sep + n[10:]
    return sep.join(n[i:i + 4] for i in range(0, 16, 4))


L = "ABCDEFGHJKLMNPRSTVWXYZ"


def targa(r):
    return "".join(r.choice(L) for _ in range(2)), "%03d" % r.randint(0, 999), "".join(r.choice(L) for _ in range(2))


def documento(r, p=None):
    if p is not None and p.straniero:
        k = r.choice(["permesso", "permesso", "passaporto", "cie", "patente"])
    else:
        k = r.choice(["cie", "cie", "cartacea", "passaporto", "patente"])
    if k == "cie":
        t = "C" + r.choice("ABCDEFG") + "%05d" % r.randint(0, 99999) + r.choice(L) + r.choice(L)
        return "carta d'identità n.", t, "carta identità"
    if k == "cartacea":
        t = r.choice(["AU", "AR", "AS", "AT", "AX"]) + " " + "%07d" % r.randint(0, 9999999)
        return "carta d'identità cartacea n.", t, "carta identità"
    if k == "passaporto":
        return "passaporto n.", r.choice(["YA", "YB", "YC", "AA"]) + "%07d" % r.randint(0, 9999999), "passaporto"
    if k == "patente":
        return "patente di guida n.", r.choice(["U1", "MI", "RM", "NA", "TO"]) + "".join(r.choice("0123456789") for _ in range(7)) + r.choice(L), "patente"
    return "permesso di soggiorno n.", "I" + r.choice(["0", "1"]) + "%07d" % r.randint(0, 9999999), "permesso di soggiorno"


# ---------------------------------------------------------------- persone
class Persona:
    pass


def persona(r, straniero=None, sesso=None):
    p = Persona()
    if straniero is None:
        straniero = r.random() < 0.18
    p.straniero = straniero
    if straniero:
        n, c, s, cod, paese = r.choice(STRANIERI)
        p.nome, p.cognome, p.sesso = n, c, s
        p.luogo = (paese, None, None, cod)
        p.paese = paese
    else:
        p.sesso = sesso or r.choice("MF")
        if r.random() < 0.12:
            p.nome = r.choice(DOPPI_M if p.sesso == "M" else DOPPI_F)
        else:
            p.nome = r.choice(NOMI_M if p.sesso == "M" else NOMI_F)
        p.cognome = r.choice(PARTICELLE) if r.random() < 0.22 else r.choice(COGNOMI)
        com = r.choice(COMUNI)
        p.luogo = (com[0], com[1], com[2], com[3])
        p.paese = None
    p.particella = " " in p.cognome or "'" in p.cognome
    p.doppio = " " in p.nome
    p.g, p.m, p.a = r.randint(1, 28), r.randint(1, 12), r.randint(1940, 2006)
    if r.random() < 0.08:
        p.g = 1
    p.cf = codice_fiscale(p.nome, p.cognome, p.sesso, p.g, p.m, p.a, p.luogo[3])
    assert cf_valido(p.cf), p.cf
    p.cell = r.choice(["3", "3", "3"]) + r.choice(["20", "28", "29", "31", "33", "35", "38", "39", "40", "45", "47", "49", "51", "66", "71", "88", "92"]) + "%07d" % r.randint(0, 9999999)
    return p


def nome_ascii(s):
    return ascii_lettere(s).lower()


def email_persona(r, p):
    n = nome_ascii(p.nome)
    c = nome_ascii(p.cognome)
    f = r.choice(["{n}.{c}", "{n}{c}", "{i}.{c}", "{c}.{n}", "{n}_{c}{y}", "{c}{y}", "{n}{y}"])
    return f.format(n=n, c=c, i=n[0], y="%02d" % (p.a % 100)) + "@" + r.choice(DOMINI)


# ---------------------------------------------------------------- telefoni
def fisso(r):
    pref = r.choice(["06", "02", "081", "011", "091", "080", "051", "055", "010", "070", "041", "045",
                     "0733", "0832", "0784", "0471", "0965", "0863", "0546"])
    return pref, "%0*d" % (10 - len(pref), r.randint(10 ** (9 - len(pref)), 10 ** (10 - len(pref)) - 1))


def tel_testo(r, cell, forma=None):
    """Restituisce (testo, forma) per un cellulare italiano."""
    a, b = cell[:3], cell[3:]
    scelte = [
        ("+39 " + a + " " + b[:3] + " " + b[3:], "+39 spazi"),
        ("+39 " + a + " " + b, "+39 spazi"),
        ("+39" + cell, "+39 attaccato"),
        ("0039 " + a + " " + b, "prefisso 00"),
        (a + " " + b[:3] + " " + b[3:], "cellulare spazi"),
        (a + " " + b, "cellulare spazi"),
        (cell, "cellulare attaccato"),
        (a + "." + b[:3] + "." + b[3:5] + "." + b[5:], "punti"),
        (a + "-" + b, "trattini"),
        (a + "/" + b, "barra"),
        ("(+39) " + a + " " + b, "+39 spazi"),
        (a + " " + b[:2] + " " + b[2:4] + " " + b[4:], "cellulare spazi"),
    ]
    if forma:
        scelte = [x for x in scelte if x[1] == forma]
    return r.choice(scelte)


def tel_fisso(r):
    pref, num = fisso(r)
    return r.choice([
        ("(" + pref + ") " + num[:3] + " " + num[3:], "fisso con prefisso tra parentesi"),
        (pref + "/" + num, "fisso"),
        (pref + " " + num, "fisso"),
        (pref + "-" + num, "fisso"),
        ("+39 " + pref + " " + num, "fisso"),
        (pref + num, "fisso"),
    ])


def tel_estero(r):
    return r.choice([
        ("+40 7%02d %03d %03d" % (r.randint(0, 99), r.randint(0, 999), r.randint(0, 999)), "internazionale"),
        ("+355 6%d %03d %04d" % (r.randint(7, 9), r.randint(0, 999), r.randint(0, 9999)), "internazionale"),
        ("+212 6%02d-%06d" % (r.randint(0, 99), r.randint(0, 999999)), "internazionale"),
        ("0044 20 7%03d %04d" % (r.randint(0, 999), r.randint(0, 9999)), "internazionale"),
        ("+380 (67) %03d-%02d-%02d" % (r.randint(0, 999), r.randint(0, 99), r.randint(0, 99)), "internazionale"),
        ("+63 917 %03d %04d" % (r.randint(0, 999), r.randint(0, 9999)), "internazionale"),
        ("+91 98%03d %05d" % (r.randint(0, 999), r.randint(0, 99999)), "internazionale"),
        ("+49 (0)151 %08d" % r.randint(0, 99999999), "internazionale"),
        ("+221 77 %03d %02d %02d" % (r.randint(0, 999), r.randint(0, 99), r.randint(0, 99)), "internazionale"),
        ("00880 17%02d-%06d" % (r.randint(0, 99), r.randint(0, 999999)), "internazionale"),
        ("+41 79 %03d %02d %02d" % (r.randint(0, 999), r.randint(0, 99), r.randint(0, 99)), "internazionale"),
    ])


def tel_qualsiasi(r, p):
    x = r.random()
    if x < 0.62:
        return tel_testo(r, p.cell)
    if x < 0.85:
        return tel_fisso(r)
    return tel_estero(r)


# ---------------------------------------------------------------- indirizzi
class Indirizzo:
    pass


def indirizzo(r, regionale=None):
    a = Indirizzo()
    if regionale is None:
        regionale = r.random() < 0.25
    a.regionale = regionale
    if regionale:
        a.dug, a.odo = r.choice(DUG_REG), r.choice(ODONIMI_REG)
    else:
        a.dug, a.odo = r.choice(DUG), r.choice(ODONIMI)
    x = r.random()
    if x < 0.55:
        a.civ = str(r.randint(1, 180))
    elif x < 0.67:
        a.civ = "%d/%s" % (r.randint(1, 90), r.choice("ABCDF"))
    elif x < 0.76:
        a.civ = "%d %s" % (r.randint(1, 60), r.choice(["bis", "ter", "A", "int. 3"]))
    elif x < 0.82:
        a.civ = "snc"
    elif x < 0.88:
        a.civ = "km %d,%d" % (r.randint(1, 40), r.randint(1, 9))
    else:
        a.civ = "n. %d" % r.randint(1, 200)
    a.speciale = a.civ in ("snc",) or a.civ.startswith("km") or "bis" in a.civ or "ter" in a.civ
    a.unita = None
    if r.random() < 0.22:
        a.unita = r.choice(["scala B, interno 7", "int. 12", "piano 3°, int. 9", "sc. A int. 4", "piano terra",
                            "interno 2", "scala C piano 5 interno 18", "pal. 4"])
    c = r.choice(COMUNI)
    if regionale and a.dug in DOVE_REG:
        nomi = DOVE_REG[a.dug]
        c = r.choice([x for x in COMUNI if x[0] in nomi])
    a.com, a.prov, a.cap = c[0], c[1], c[2]
    a.fraz = r.choice(FRAZIONI) if r.random() < 0.07 else None
    return a


def ind_testo(r, a, stile=None):
    via = a.dug + " " + a.odo + (", " if r.random() < 0.5 else " ") + a.civ
    if a.civ.startswith("n. "):
        via = a.dug + " " + a.odo + " " + a.civ
    un = (", " + a.unita) if a.unita else ""
    prov = r.choice([" (" + a.prov + ")", " " + a.prov, " (" + a.prov + ")", ""])
    loc = a.cap + " " + a.com + prov
    if a.fraz:
        loc = a.fraz + " - " + loc
    stile = stile or r.choice(["completo", "completo", "completo", "via", "comune prima", "a capo", "maiuscolo", "completo-trattino"])
    if stile == "via":
        t, f = via + un, "via e civico"
    elif stile == "comune prima":
        t, f = a.com + ", " + via + un, "comune prima della via"
    elif stile == "a capo":
        t, f = via + un + "\n" + loc, "a capo"
    elif stile == "maiuscolo":
        t, f = (via + un + " - " + loc).upper(), "maiuscolo"
    elif stile == "completo-trattino":
        t, f = via + un + " - " + loc, "completo"
    else:
        t, f = via + un + ", " + loc, "completo"
    if f in ("completo", "via e civico"):
        if a.unita:
            f = "con interno"
        elif a.regionale:
            f = "designazione regionale"
        elif a.speciale:
            f = "civico particolare"
    return t, f


# ---------------------------------------------------------------- date
NUM = ["zero", "uno", "due", "tre", "quattro", "cinque", "sei", "sette", "otto", "nove", "dieci", "undici",
       "dodici", "tredici", "quattordici", "quindici", "sedici", "diciassette", "diciotto", "diciannove"]
DECINE = ["", "", "venti", "trenta", "quaranta", "cinquanta", "sessanta", "settanta", "ottanta", "novanta"]


def num_lettere(n):
    if n < 20:
        return NUM[n]
    if n < 100:
        d, u = divmod(n, 10)
        t = DECINE[d]
        if u in (1, 8):
            t = t[:-1]
        return t + (NUM[u] if u else "")
    if n < 1000:
        c, resto = divmod(n, 100)
        return ("cento" if c == 1 else NUM[c] + "cento") + (num_lettere(resto) if resto else "")
    m, resto = divmod(n, 1000)
    return ("mille" if m == 1 else NUM[m] + "mila") + (num_lettere(resto) if resto else "")


def data_testo(r, p, stile=None):
    g, m, a = p.g, p.m, p.a
    stile = stile or r.choice(["cifre", "cifre", "cifre", "punti", "trattini", "lettere", "lettere", "parole", "iso", "breve"])
    if g == 1 and r.random() < 0.7:
        return r.choice(["1°", "1º"]) + " " + MESI[m - 1] + " " + str(a), "primo del mese"
    if stile == "cifre":
        return "%02d/%02d/%d" % (g, m, a), "cifre"
    if stile == "punti":
        return "%d.%d.%d" % (g, m, a), "cifre"
    if stile == "trattini":
        return "%02d-%02d-%d" % (g, m, a), "cifre"
    if stile == "breve":
        return "%d/%d/%02d" % (g, m, a % 100), "cifre"
    if stile == "lettere":
        return "%d %s %d" % (g, r.choice([MESI[m - 1], MESI[m - 1].capitalize()]), a), "mese in lettere"
    if stile == "iso":
        return "%d-%02d-%02d" % (a, m, g), "iso"
    return num_lettere(g) + " " + MESI[m - 1] + " " + num_lettere(a), "tutta in lettere"


def luogo_testo(r, p):
    nome, prov, cap, cod = p.luogo
    if prov is None:
        citta = {"Romania": "Bacău", "Albania": "Durrës", "Marocco": "Khouribga", "Cina": "Wenzhou",
                 "Ucraina": "Ternopil'", "Filippine": "Quezon City", "India": "Ludhiana", "Bangladesh": "Sylhet",
                 "Pakistan": "Sialkot", "Egitto": "Il Cairo", "Senegal": "Thiès", "Nigeria": "Benin City",
                 "Perù": "Arequipa", "Ecuador": "Guayaquil", "Polonia": "Łódź", "Moldova": "Bălți",
                 "Sri Lanka": "Negombo", "Repubblica Ceca": "Brno", "Turchia": "Eskişehir"}[nome]
        return r.choice([nome, citta + " (" + nome + ")", citta + ", " + nome]), "estero"
    if "'" in nome or re.search(r" (di|del|in|a|d'|nell'|San|Sant') ?", nome):
        f = "con particella"
    else:
        f = None
    x = r.random()
    if x < 0.4:
        return nome + " (" + prov + ")", f or "con provincia"
    if x < 0.5:
        return nome.upper(), "maiuscolo"
    if x < 0.6:
        return nome + " " + prov, f or "con provincia"
    return nome, f or "comune"


# ---------------------------------------------------------------- documento annotato
class Doc:
    def __init__(self, tipo):
        self.tipo = tipo
        self.parti = []
        self.n = 0
        self.valori = []

    def t(self, *xs):
        for x in xs:
            self.parti.append(x)
            self.n += len(x)
        return self

    def v(self, cat, forma, testo, cog=None):
        assert cat in CATEGORIE, cat
        st = self.n
        self.t(testo)
        d = {"categoria": cat, "forma": forma, "inizio": st, "fine": st + len(testo)}
        if cog is not None:
            d["cognome"] = [st + cog[0], st + cog[1]]
        self.valori.append(d)
        return self

    def testo(self):
        return "".join(self.parti)


def forma_p(r, p, ctx, stile):
    if stile in ("NC^", "CN^"):
        return "maiuscolo"
    if stile == "N":
        return ctx if ctx in ("mittente", "ripetuto", "firma", "in tabella") else "solo nome"
    if stile == "I":
        return "iniziale puntata"
    if ctx in ("ripetuto", "in tabella", "a capo"):
        return ctx
    x = r.random()
    if p.particella and x < 0.55:
        return "con particella"
    if p.straniero and x < 0.45:
        return "straniero"
    if p.doppio and x < 0.4:
        return "nome doppio"
    if stile in ("CN", "C,N") and x < 0.6:
        return "cognome prima"
    return ctx


def P(d, r, p, ctx, stile=None):
    """Scrive la persona p nel documento d."""
    if stile is None:
        stile = r.choice(["NC"] * 6 + ["CN", "CN", "NC^", "CN^", "C,N", "I"])
    n, c = p.nome, p.cognome
    if stile == "NC":
        t, cs = n + " " + c, len(n) + 1
    elif stile == "CN":
        t, cs = c + " " + n, 0
    elif stile == "C,N":
        t, cs = c + ", " + n, 0
    elif stile == "NC^":
        t, cs = (n + " " + c).upper(), len(n) + 1
    elif stile == "CN^":
        t, cs = (c + " " + n).upper(), 0
    elif stile == "I":
        t, cs = n[0] + ". " + c, 3
    elif stile == "C":
        t, cs = c, 0
    elif stile == "N":
        t, cs = n, None
    f = forma_p(r, p, ctx, stile)
    if stile == "C" and ctx not in ("in tabella", "firma", "mittente"):
        f = "ripetuto" if ctx == "ripetuto" else ("con particella" if p.particella else ctx)
    d.v("persona", f, t, None if cs is None else (cs, cs + len(c)))
    return d


def titolo(r, p):
    if p.sesso == "M":
        return r.choice(["Sig. ", "sig. ", "Signor ", "Dott. ", "dott. ", "Ing. ", "Avv. ", "Geom. ", "Prof. ", "Rag. ", "Arch. "])
    return r.choice(["Sig.ra ", "sig.ra ", "Signora ", "Dott.ssa ", "dott.ssa ", "Ing. ", "Avv. ", "Prof.ssa ", "Arch. ", "Sig.na "])


def nato(p):
    return "nato" if p.sesso == "M" else "nata"
