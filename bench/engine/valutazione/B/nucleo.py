# -*- coding: utf-8 -*-
"""Costruzione dei documenti con annotazioni; identificativi con caratteri di controllo validi."""
import datetime
import unicodedata

from dati import (COMUNI, REGIONALI, DESIGNAZIONI, NOMI_VIE, NOMI_M, NOMI_F, DOPPI_M, DOPPI_F, COGNOMI,
                  COGNOMI_PART, ESTERI, ALTRI_PREFISSI, DITTE_FANTASIA, FORME_GIUR, ENTI)

CATEGORIE = ["persona", "ditta", "telefono", "residenza", "indirizzo", "data di nascita", "luogo di nascita",
             "codice fiscale", "partita IVA", "IBAN", "e-mail", "documento", "carta", "targa"]
STRUTTURALI = {"in tabella", "ripetuto", "firma", "mittente", "a capo"}
R = None  # random.Random, impostato da genera.py
COM = {c[0]: c for c in COMUNI}


def ch(x):
    return R.choice(x)


def p(prob):
    return R.random() < prob


def cifre(n):
    return "".join(str(R.randrange(10)) for _ in range(n))


def maschera(m):
    return "".join(str(R.randrange(10)) if c == "#" else c for c in m)


def ascii_(s):
    s = s.replace("ł", "l").replace("Ł", "L").replace("ı", "i").replace("ß", "ss")
    return "".join(c for c in unicodedata.normalize("NFKD", s) if ord(c) < 128)


# ---------------------------------------------------------------- documento
class Doc:
    def __init__(self, tipo):
        self.tipo = tipo
        self.buf = []
        self.n = 0
        self.vals = []
        self.larghezza = None

    def t(self, *xs):
        for x in xs:
            self.buf.append(x)
            self.n += len(x)
        return self

    def v(self, cat, forma, txt, cog=None):
        assert cat in CATEGORIE, cat
        a = self.n
        self.t(txt)
        r = {"categoria": cat, "forma": forma, "inizio": a, "fine": self.n}
        if cog is not None:
            r["cognome"] = [a + cog[0], a + cog[1]]
        self.vals.append(r)
        return self

    def testo(self):
        s = "".join(self.buf)
        if self.larghezza:
            s = a_capo(s, self.larghezza)
            for r in self.vals:
                if "\n" in s[r["inizio"]:r["fine"]]:
                    r["forma"] = "a capo"
        return s


def a_capo(s, w):
    """Va a capo a larghezza fissa sostituendo spazi con \n: gli scarti non cambiano."""
    out = list(s)
    col = 0
    sp = -1
    for i, c in enumerate(s):
        if c == "\n":
            col, sp = 0, -1
            continue
        if c == " ":
            sp = i
        col += 1
        if col > w and sp >= 0:
            out[sp] = "\n"
            col = i - sp
            sp = -1
    return "".join(out)


def _a_capo_vecchio(s, w):
    out = list(s)
    inizio = 0
    ultimo = -1
    i = 0
    while i < len(out):
        c = out[i]
        if c == "\n":
            inizio = i + 1
            ultimo = -1
        elif c == " ":
            if i - inizio >= w and ultimo > inizio:
                out[ultimo] = "\n"
                inizio = ultimo + 1
                ultimo = i if i - inizio < w else -1
                if ultimo == -1:
                    out[i] = "\n"
                    inizio = i + 1
            else:
                ultimo = i
        i += 1
    return "".join(out)


# ---------------------------------------------------------------- identificativi
DISPARI = {**{str(i): v for i, v in enumerate([1, 0, 5, 7, 9, 13, 15, 17, 19, 21])},
           **dict(zip("ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                      [1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18, 20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23]))}


def pari(c):
    return int(c) if c.isdigit() else ord(c) - 65


def controllo_cf(s15):
    t = sum(DISPARI[c] if i % 2 == 0 else pari(c) for i, c in enumerate(s15))
    return chr(65 + t % 26)


def _cons_voc(s):
    s = "".join(c for c in ascii_(s).upper() if c.isalpha())
    return [c for c in s if c not in "AEIOU"], [c for c in s if c in "AEIOU"]


def cf_cognome(c):
    co, vo = _cons_voc(c)
    return ("".join(co + vo) + "XXX")[:3]


def cf_nome(n):
    co, vo = _cons_voc(n)
    if len(co) >= 4:
        return co[0] + co[2] + co[3]
    return ("".join(co + vo) + "XXX")[:3]


def codice_fiscale(cognome, nomi, sesso, data, catastale):
    g = data.day + (40 if sesso == "F" else 0)
    s = cf_cognome(cognome) + cf_nome(nomi) + "%02d" % (data.year % 100) + "ABCDEHLMPRST"[data.month - 1] + "%02d" % g + catastale
    return s + controllo_cf(s)


def partita_iva():
    s = cifre(7) + "%03d" % R.choice(list(range(1, 101)) + [120, 121])
    t = 0
    for i, c in enumerate(s):
        d = int(c)
        if i % 2 == 1:
            d *= 2
            if d > 9:
                d -= 9
        t += d
    return s + str((10 - t % 10) % 10)


def valida_piva(s):
    t = 0
    for i, c in enumerate(s[:10]):
        d = int(c)
        if i % 2 == 1:
            d = d * 2 - 9 if d * 2 > 9 else d * 2
        t += d
    return (10 - t % 10) % 10 == int(s[10])


def _num(s):
    return int("".join(str(int(c, 36)) for c in s))


def iban_it():
    abi = ch(["03069", "02008", "05387", "05034", "03111", "07601", "05696", "08327", "06230", "01030"])
    cab = cifre(5)
    conto = ("0000" + cifre(8)) if p(0.6) else cifre(12)
    bban = abi + cab + conto
    cin = chr(65 + sum(DISPARI[c] if i % 2 == 0 else pari(c) for i, c in enumerate(bban)) % 26)
    bban = cin + bban
    chk = 98 - _num(bban + "IT00") % 97
    return "IT%02d" % chk + bban


def valida_iban(s):
    s = s.replace(" ", "").upper()
    return _num(s[4:] + s[:4]) % 97 == 1


def luhn_ok(s):
    d = [int(c) for c in s if c.isdigit()][::-1]
    return sum(x if i % 2 == 0 else (x * 2 - 9 if x * 2 > 9 else x * 2) for i, x in enumerate(d)) % 10 == 0


def carta_num():
    tipo = ch(["visa", "mc", "amex", "visa"])
    if tipo == "amex":
        s = ch(["34", "37"]) + cifre(12)
    elif tipo == "mc":
        s = ch(["51", "52", "53", "54", "55"]) + cifre(13)
    else:
        s = "4" + cifre(14)
    for k in range(10):
        if luhn_ok(s + str(k)):
            return s + str(k)


# ---------------------------------------------------------------- numeri in lettere
U = ["zero", "uno", "due", "tre", "quattro", "cinque", "sei", "sette", "otto", "nove", "dieci", "undici", "dodici",
     "tredici", "quattordici", "quindici", "sedici", "diciassette", "diciotto", "diciannove"]
D = ["", "", "venti", "trenta", "quaranta", "cinquanta", "sessanta", "settanta", "ottanta", "novanta"]
MESI = ["gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre", "ottobre",
        "novembre", "dicembre"]


def lettere(n):
    if n < 20:
        return U[n]
    if n < 100:
        t, u = D[n // 10], n % 10
        if u in (1, 8):
            t = t[:-1]
        return t + ("tré" if u == 3 else U[u] if u else "")
    if n < 1000:
        h, r = n // 100, n % 100
        s = "cento" if h == 1 else U[h] + "cento"
        if r // 10 == 8:
            s = s[:-1]
        return s + (lettere(r) if r else "")
    m, r = n // 1000, n % 1000
    return ("mille" if m == 1 else U[m] + "mila") + (lettere(r) if r else "")


# ---------------------------------------------------------------- persone
class Persona:
    def __init__(self, naz=None, sesso=None, anni=(1940, 2004)):
        self.sesso = sesso or ch("MF")
        self.naz = naz
        if naz:
            E = ESTERI[naz]
            self.nomi = ch(E[3] if self.sesso == "M" else E[4])
            self.cognome = ch(E[5])
            self.nascita_luogo = ch(E[2])
            self.paese = E[0]
            catastale = E[1]
        else:
            if p(0.12):
                self.nomi = ch(DOPPI_M if self.sesso == "M" else DOPPI_F)
            else:
                self.nomi = ch(NOMI_M if self.sesso == "M" else NOMI_F)
            if p(0.22):
                self.cognome = ch(COGNOMI_PART)
                if p(0.2) and " " in self.cognome:
                    self.cognome = self.cognome[0].lower() + self.cognome[1:]
            else:
                self.cognome = ch(COGNOMI)
            c = ch(COMUNI)
            self.comune_n = c
            self.nascita_luogo = c[0]
            self.paese = None
            catastale = c[3]
        a = R.randint(*anni)
        self.data = datetime.date(a, R.randint(1, 12), 1 if p(0.08) else R.randint(1, 28))
        self.cf = codice_fiscale(self.cognome, self.nomi, self.sesso, self.data, catastale)
        self.particella = any(self.cognome.lower().startswith(x) for x in ("de ", "di ", "d'", "del", "dal", "lo ", "la ", "li "))
        self._cell = None

    @property
    def nome1(self):
        return self.nomi.split()[0] if not self.nomi.startswith(("Gian ", "Pier ", "Fatima", "José", "Abdul", "Luis", "María", "Luz")) else self.nomi

    def rende(self, stile):
        n, c = self.nomi, self.cognome
        if stile == "nc":
            return n + " " + c, (len(n) + 1, len(n) + 1 + len(c))
        if stile == "cn":
            return c + " " + n, (0, len(c))
        if stile == "NC":
            return (n + " " + c).upper(), (len(n) + 1, len(n) + 1 + len(c))
        if stile == "CN":
            return (c + " " + n).upper(), (0, len(c))
        if stile == "Cn":
            return c.upper() + " " + n, (0, len(c))
        if stile == "c":
            return c, (0, len(c))
        if stile == "C":
            return c.upper(), (0, len(c))
        if stile == "n":
            return self.nome1, None
        if stile == "nn":
            return n, None
        if stile == "NN":
            return n.upper(), None
        if stile == "i":
            return n[0] + ". " + c, (3, 3 + len(c))
        raise ValueError(stile)

    def cell(self):
        if self._cell is None:
            self._cell = tel_cell(self)
        return self._cell

    def email(self):
        n = ascii_(self.nome1).lower().replace(" ", "")
        c = ascii_(self.cognome).lower().replace(" ", "").replace("'", "")
        dom = ch(["gmail.com", "libero.it", "virgilio.it", "hotmail.it", "yahoo.it", "alice.it", "outlook.it", "tiscali.it", "icloud.com"])
        u = ch(["%s.%s" % (n, c), "%s%s" % (n[0], c), "%s.%s%02d" % (c, n, self.data.year % 100), "%s_%s" % (n, c),
                "%s%s%d" % (n, c, R.randint(1, 99)), "%s.%s" % (c, n[0])])
        return u + "@" + dom


def gente(naz_prob=0.15, **kw):
    if p(naz_prob):
        return Persona(naz=ch(list(ESTERI)), **kw)
    return Persona(**kw)


def per(d, pe, forma, stile="nc"):
    s, cog = pe.rende(stile)
    f = forma
    if forma not in STRUTTURALI:
        if stile in ("n", "nn", "NN"):
            f = "solo nome"
        elif stile == "i":
            f = "iniziale puntata"
        elif pe.naz:
            f = "straniero"
        elif pe.particella:
            f = "con particella"
        elif stile in ("cn", "CN", "Cn"):
            f = "cognome prima del nome"
        elif stile in ("NC", "C"):
            f = "maiuscolo"
    d.v("persona", f, s, cog)


def stile_p():
    return ch(["nc"] * 6 + ["cn", "CN", "NC", "Cn"])


# ---------------------------------------------------------------- telefoni
def tel_cell(pe=None):
    if pe is not None and pe.naz and p(0.5):
        E = ESTERI[pe.naz]
        num = maschera(E[7])
        pref = E[6]
        if p(0.2):
            pref = "00" + pref[1:]
        return pref + " " + num, "internazionale"
    if p(0.04):
        pref, m = ch(ALTRI_PREFISSI)
        return pref + " " + maschera(m), "internazionale"
    pre = ch(["320", "327", "328", "329", "331", "333", "335", "338", "339", "340", "345", "347", "348", "349", "351", "366", "370", "380", "388", "392", "393"])
    r = cifre(7)
    k = R.randrange(12)
    if k == 0:
        return "+39 %s %s %s" % (pre, r[:3], r[3:]), "+39 spazi"
    if k == 1:
        return "+39 %s %s" % (pre, r), "+39 spazi"
    if k == 2:
        return "+39%s%s" % (pre, r), "+39 compatto"
    if k == 3:
        return "0039 %s %s" % (pre, r), "0039"
    if k == 4:
        return "%s.%s.%s" % (pre, r[:3], r[3:]), "con separatori"
    if k == 5:
        return "%s-%s" % (pre, r), "con separatori"
    if k == 6:
        return "%s/%s" % (pre, r), "con separatori"
    if k == 7:
        return "(+39) %s %s" % (pre, r), "+39 spazi"
    if k == 8:
        return "%s %s %s %s" % (pre, r[:2], r[2:4], r[4:]), "cellulare"
    if k == 9:
        return ch(["%s %s" % (pre[:2], pre[2] + r), "+39 %s%s %s" % (pre, r[:1], r[1:]), "%s  %s" % (pre, r),
                   "%s %s-%s" % (pre, r[:4], r[4:])]), "scritto in modo insolito"
    return "%s %s" % (pre, r), "cellulare"


def tel_fisso(comune=None):
    c = COM[comune] if comune else ch(COMUNI)
    pre = c[4]
    r = cifre(10 - len(pre))
    k = R.randrange(8)
    if k == 0:
        return "(%s) %s" % (pre, r), "fisso con prefisso tra parentesi"
    if k == 1:
        return "%s/%s" % (pre, r), "con separatori"
    if k == 2:
        return "%s-%s" % (pre, r), "con separatori"
    if k == 3:
        return "+39 %s %s" % (pre, r), "+39 spazi"
    if k == 4:
        return "%s.%s.%s" % (pre, r[:3], r[3:]), "con separatori"
    if k == 5:
        return "%s %s %s" % (pre, r[:3], r[3:]), "fisso"
    if k == 6:
        return ch(["+39 (0)%s %s" % (pre[1:], r), "%s %s" % (pre, " ".join(r[i:i + 2] for i in range(0, len(r), 2)))]), "scritto in modo insolito"
    return "%s %s" % (pre, r), "fisso"


def tel(d, pair, forma=None):
    s, f = pair
    d.v("telefono", forma or f, s)


# ---------------------------------------------------------------- indirizzi
class Indirizzo:
    def __init__(self, comune=None, regionale=None):
        if regionale is None:
            regionale = p(0.2)
        if regionale:
            des = ch(list(REGIONALI))
            comuni, nomi = REGIONALI[des]
            self.com = COM[ch(comuni)] if comuni else (COM[comune] if comune else ch(COMUNI))
            self.via = des + " " + ch(nomi)
            self.reg = True
        else:
            self.com = COM[comune] if comune else ch(COMUNI)
            des = ch(DESIGNAZIONI)
            self.via = des + " " + ch(NOMI_VIE)
            self.reg = False
        k = R.randrange(10)
        n = str(R.randint(1, 180))
        self.civ = [n, n, n, n + "/" + ch("ABCD"), n + " bis", n + "/" + ch("abc"), "snc", n + " int. " + str(R.randint(1, 20)),
                    n + "/" + str(R.randint(1, 9)), n + ch(["A", "B"])][k]
        if self.via.startswith("Strada statale") or self.via.startswith("Strada provinciale"):
            self.civ = ch(["km 12,400", "n. " + n, n, "snc"])
        self.interno = ch(["", "", "", "scala B, interno 4", "int. " + str(R.randint(1, 30)), "piano " + ch(["1°", "2°", "terra", "3"]) +
                           ", interno " + str(R.randint(1, 12)), "app. " + str(R.randint(1, 40)), "scala " + ch("ABC") + " int. " + str(R.randint(1, 15))])
        if "int." in self.civ:
            self.interno = ""

    def rende(self, stile):
        c = self.com
        sep = ch([" ", ", ", ", n. ", " n. ", " n.", ", "])
        if self.civ == "snc" or self.civ.startswith(("km", "n.")):
            sep = ch([" ", ", "])
        vc = self.via + sep + self.civ
        prov = ch([" (%s)" % c[1], " %s" % c[1], " (%s)" % c[1], ""])
        if stile == "breve":
            return vc
        if stile == "completo":
            return vc + ch([", ", " - ", " – ", " "]) + c[2] + " " + c[0] + prov
        if stile == "interno":
            ii = self.interno or "int. " + str(R.randint(1, 9))
            return vc + ", " + ii + ch([", ", " - "]) + c[2] + " " + c[0] + prov
        if stile == "comune_prima":
            return ch([c[0] + ", " + vc, c[2] + " " + c[0] + prov + ", " + vc, c[0] + prov + " - " + vc, c[0].upper() + " – " + vc])
        if stile == "maiuscolo":
            return (vc + " - " + c[2] + " " + c[0] + " (" + c[1] + ")").upper()
        raise ValueError(stile)


def ind(d, a, cat, stile=None, forma=None):
    stile = stile or ch(["breve", "completo", "completo", "completo", "interno", "comune_prima", "maiuscolo"])
    s = a.rende(stile)
    if forma is None:
        if stile == "maiuscolo":
            forma = "maiuscolo"
        elif a.reg:
            forma = "designazione regionale"
        else:
            forma = {"breve": "via e civico", "completo": "completo", "interno": "con interno",
                     "comune_prima": "comune prima della via"}[stile]
    d.v(cat, forma, s)


# ---------------------------------------------------------------- nascita
def data_nascita(d, pe, stile=None, forma=None):
    x = pe.data
    stile = stile or ch(["barre", "barre", "punti", "lettere", "lettere", "due", "notarile", "primo"])
    if x.day == 1 and stile in ("barre", "primo", "lettere") and p(0.7):
        stile = "lettere"
    elif stile == "primo":
        stile = "lettere"
    if stile == "barre":
        s, f = ch(["%02d/%02d/%d", "%d/%d/%d"]) % (x.day, x.month, x.year), "cifre con barre"
    elif stile == "punti":
        s, f = ch(["%02d.%02d.%d", "%02d-%02d-%d"]) % (x.day, x.month, x.year), "cifre con punti o trattini"
    elif stile == "due":
        s, f = "%02d/%02d/%02d" % (x.day, x.month, x.year % 100), "anno a due cifre"
    elif stile == "lettere":
        if x.day == 1:
            s, f = "%s %s %d" % (ch(["1°", "1º", "1"]), ch([MESI[x.month - 1], MESI[x.month - 1].capitalize()]), x.year), "primo del mese"
        else:
            s, f = "%d %s %d" % (x.day, ch([MESI[x.month - 1], MESI[x.month - 1].capitalize(), MESI[x.month - 1][:3] + "."]), x.year), "mese in lettere"
    elif stile == "notarile":
        g = "primo" if x.day == 1 else lettere(x.day)
        s = ch(["%s %s %s", "%s del mese di %s dell'anno %s"]) % (g, MESI[x.month - 1], lettere(x.year))
        f = "in lettere"
    else:
        s, f = "%d %s %d" % (x.day, MESI[x.month - 1], x.year), "mese in lettere"
    d.v("data di nascita", forma or f, s)


def luogo_nascita(d, pe, stile=None, forma=None):
    if pe.naz:
        s = ch(["%s (%s)" % (pe.nascita_luogo, pe.paese), pe.nascita_luogo + " - " + pe.paese, pe.nascita_luogo, pe.paese.upper()])
        d.v("luogo di nascita", forma or "estero", s)
        return
    c = COM[pe.nascita_luogo]
    stile = stile or ch(["c", "cp", "cp", "M"])
    if stile == "c":
        s = c[0]
    elif stile == "cp":
        s = c[0] + ch([" (%s)" % c[1], " %s" % c[1], " (prov. %s)" % c[1]])
    else:
        s = c[0].upper() + ch([" (%s)" % c[1], ""])
    if stile == "M":
        f = "maiuscolo"
    elif " " in c[0] or "'" in c[0]:
        f = "comune composto"
    elif stile == "cp":
        f = "comune con provincia"
    else:
        f = "comune"
    d.v("luogo di nascita", forma or f, s)


# ---------------------------------------------------------------- altri identificativi
def cf(d, pe, forma=None):
    s = pe.cf
    k = R.randrange(10)
    f = "compatto"
    if k == 0:
        s = " ".join([s[:3], s[3:6], s[6:11], s[11:]])
        f = "spaziato"
    elif k == 1:
        s = s.lower()
        f = "minuscolo"
    d.v("codice fiscale", forma or f, s)


def piva(d, num, forma=None):
    k = R.randrange(6)
    if k in (0, 1):
        s, f = "IT" + num, "con prefisso paese"
    elif k == 2:
        s, f = "IT " + num, "con prefisso paese"
    elif k == 3 and forma is None:
        s, f = num[:7] + " " + num[7:10] + " " + num[10], "spaziato"
    else:
        s, f = num, "senza prefisso paese"
    d.v("partita IVA", forma if forma in STRUTTURALI else f, s)


def iban(d, num=None, forma=None):
    num = num or iban_it()
    k = R.randrange(5)
    if k == 0:
        s, f = " ".join(num[i:i + 4] for i in range(0, len(num), 4)), "a gruppi"
    elif k == 1:
        s, f = " ".join([num[:2], num[2:4], num[4], num[5:10], num[10:15], num[15:]]), "campi separati"
    else:
        s, f = num, "compatto"
    d.v("IBAN", forma or f, s)


def carta(d, forma=None):
    n = carta_num()
    if len(n) == 15:
        s = n[:4] + " " + n[4:10] + " " + n[10:]
        f = "a gruppi"
    elif p(0.6):
        s = ch([" ", "-", " "]).join(n[i:i + 4] for i in range(0, 16, 4))
        f = "a gruppi"
    else:
        s, f = n, "compatto"
    d.v("carta", forma or f, s)


def lettere2():
    return ch("ABCDEFGHJKLMNPRSTVWXYZ") + ch("ABCDEFGHJKLMNPRSTVWXYZ")


def documento(d, tipo=None):
    tipo = tipo or ch(["ci", "ci", "cic", "pass", "pat", "pds"])
    if tipo == "ci":
        s, f = "C" + ch("ABCDEF") + cifre(5) + lettere2(), "carta d'identità"
    elif tipo == "cic":
        s, f = ch(["A", "AU", "AY", "AS"]) + ch([" ", ""]) + cifre(7), "carta d'identità"
    elif tipo == "pass":
        s, f = lettere2() + cifre(7), "passaporto"
    elif tipo == "pat":
        s, f = ch(["U1", lettere2()]) + ch([cifre(7) + ch("ABCDEFGHLMN"), ch("ABCDEFGHLMNPRSTUVZ") + cifre(6) + ch("ABCDEFG")]), "patente"
    else:
        s, f = ch(["I", "Z"]) + cifre(8), "permesso di soggiorno"
    d.v("documento", f, s)
    return tipo


def targa(d, forma=None):
    k = R.randrange(6)
    a = lettere2() + cifre(3) + lettere2()
    if k == 0:
        s, f = a[:2] + " " + a[2:5] + " " + a[5:], "spaziato"
    elif k == 1:
        s, f = lettere2() + " " + cifre(5), "moto o ciclomotore"
    elif k == 2:
        s, f = ch(["B-", "M ", "HH "]) + ch(["AB", "KL", "ZX"]) + " " + cifre(4), "estera"
    else:
        s, f = a, "compatto"
    d.v("targa", forma or f, s)


# ---------------------------------------------------------------- ditte
class Ditta:
    def __init__(self, tipo=None, comune=None):
        tipo = tipo or ch(["fant", "fant", "fant", "fam", "fam", "ente", "MAI"])
        c = ch(COGNOMI)
        c2 = ch(COGNOMI)
        fg = ch(FORME_GIUR)
        if tipo == "fant":
            self.nome = ch(DITTE_FANTASIA) + " " + fg
            self.forma = "forma societaria"
        elif tipo == "fam":
            self.nome = ch(["%s & Figli %s" % (c, fg), "F.lli %s %s" % (c, fg), "Fratelli %s" % c, "%s %s %s" % (c, c2, fg),
                            "Studio Associato %s & %s" % (c, c2), "Studio Legale %s e Associati" % c, "%s & C. s.a.s." % c,
                            "Autofficina %s di %s %s & C. snc" % (c, c, ch(NOMI_M)), "Impresa Edile %s" % c, "Ditta individuale %s %s" % (c, ch(NOMI_M)),
                            "%s Costruzioni %s" % (c, fg), "Studio Tecnico %s" % c])
            self.forma = "nome di famiglia"
        elif tipo == "ente":
            self.nome = ch(ENTI).format(t=ch(COMUNI)[0], c=ch(COGNOMI))
            self.forma = "ente o associazione"
        else:
            self.nome = (ch(DITTE_FANTASIA) + " " + ch(["S.R.L.", "SRL", "S.P.A.", "SNC"])).upper()
            self.forma = "maiuscolo"
        self.piva = partita_iva()
        self.sede = Indirizzo(comune)
        base = ascii_(self.nome.split(" ")[0] if not self.nome.startswith(("F.lli", "Studio", "A.S.D.", "ASD", "Fondazione", "Associazione")) else
                      self.nome.replace(".", "").split(" ")[1]).lower().replace("'", "").replace("&", "")
        self.dom = base + ch([".it", ".com", "srl.it", "-group.it", ".eu"])
        self.tel = tel_fisso(self.sede.com[0])

    def email(self, pec=False):
        if pec:
            b = self.dom.split(".")[0]
            return ch([b + "@pec.it", b + "@legalmail.it", "amministrazione@pec." + self.dom, b + "@pec.aruba.it", b + "@cert.postecert.it"])
        return ch(["info", "amministrazione", "ordini", "commerciale", "segreteria", "ufficio.acquisti", "contabilita"]) + "@" + self.dom


def ditta(d, dt, forma=None, stile=None):
    s = dt.nome
    if stile == "corto":
        # menzione in prosa senza forma giuridica
        for fg in sorted(FORME_GIUR + ["S.R.L.", "S.P.A.", "SNC", "& C. s.a.s."], key=len, reverse=True):
            if s.endswith(" " + fg):
                s = s[: -len(fg) - 1]
                break
        d.v("ditta", forma or "senza forma giuridica", s)
        return
    d.v("ditta", forma or dt.forma, s)


def mail(d, indirizzo, forma):
    d.v("e-mail", forma, indirizzo)
