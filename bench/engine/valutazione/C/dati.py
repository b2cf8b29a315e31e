# Elenchi fatti a mano per l'insieme C (lavoro proprio del progetto).

NOMI_M = """Gavino Efisio Calogero Rosario Gennaro Ciro Vito Cosimo Oronzo Nunzio Ottavio
Ermes Loris Ivano Elvio Tiziano Arnaldo Ubaldo Settimio Pasquale Bartolomeo Egidio
Anselmo Fortunato Primo Natale Giacomo Matteo Edoardo Ettore Filippo Samuele Tommaso
Mirko Dario Fulvio Graziano Italo Libero Benvenuto Iacopo Brando Achille Amedeo Teodoro
Raimondo Corrado Renzo Massimiliano Sereno Felice Costante Adelmo Oreste Gualtiero
Leandro Piergiorgio Donato Sabino Nazario Rocco Agostino Mariano Quirino Marcello""".split()
NOMI_F = """Efisia Gavina Bonaria Nunzia Carmela Concetta Assunta Immacolata Addolorata
Filomena Rosalia Agata Santina Ornella Loredana Morena Ivana Tiziana Marisa Graziella
Mirella Lucrezia Ginevra Beatrice Aurora Matilde Gemma Bianca Viola Rosa Serena Gioia
Celeste Speranza Stella Letizia Fiorella Ilaria Noemi Arianna Vittoria Costanza
Ludovica Benedetta Annamaria Mariagrazia Fortuna Marina Clelia Ersilia Palmira Iolanda
Rita Teresa Lorena Vanda Ada Liliana""".split()
DOPPI_M = ["Gian Marco", "Pier Paolo", "Gian Luca", "Mario Rosario", "Giovanni Battista", "Luigi Maria"]
DOPPI_F = ["Anna Rita", "Maria Grazia", "Rosa Maria", "Maria Chiara", "Anna Lisa", "Maria Assunta"]

COGNOMI = """Bertolino Gribaudo Giordanengo Cravero Brambilla Cattaneo Galbiati Sironi Oldani
Panzeri Maggioni Zanon Zanella Boscolo Trevisan Furlan Scarpa Bortolotto Zorzi Tonizzo
Cudicio Pittana Vidoni Miotti Pedrotti Oberhofer Pichler Canepa Ghiglione Bacigalupo
Queirolo Bellentani Montanari Guidetti Malaguti Corradini Reggiani Bartolozzi
Innocenti Cappellini Nardini Fantechi Baldacci Cingolani Pieroni Marinelli Bartolucci
Brunelli Tofanetti Proietti Cerroni Tozzi Mattei Ciccone Colalillo Iovine Capuano
Scognamiglio Improta Cuomo Sannino Mastrogiacomo Caputo Pagliara Quarta Tarantino
Summa Lorusso Mazzei Scarfò Barillà Arcuri Giammona Cusumano Scuderi Zappalà Càrdaci
Pinna Sanna Deiana Porcu Murgia Piras Fadda Mura Cocco Fontana Leone Lupo Gatto
Piccolo Grasso Fiore Porta Bello Ricco Santoro Speranza Colombo Pane Sole""".split()
PARTICELLE = ["De Pascalis", "Di Giacomo", "Di Marzio", "D'Alessandro", "Di Febo", "Di Iorio",
              "Della Ragione", "Lo Presti", "La Rosa", "Lo Bue", "Le Pera", "Dal Molin",
              "Da Ros", "Del Bene", "Dalla Costa", "Dal Pozzo", "De Falco", "del Prete",
              "de Angelis", "di Sarno", "D'Urso", "Lo Iacono", "La Torre", "Della Valle",
              "dalla Libera", "De Santis", "Di Stefano", "Del Vecchio", "D'Ambrosio", "La Manna"]

# (nome, cognome, sesso, codice stato Belfiore, paese)
STRANIERI = [
    ("Andreea", "Popescu", "F", "Z129", "Romania"), ("Ionuț", "Dumitrescu", "M", "Z129", "Romania"),
    ("Mihaela", "Ștefănescu", "F", "Z129", "Romania"), ("Cătălina", "Bălan", "F", "Z129", "Romania"),
    ("Florin", "Țurcanu", "M", "Z129", "Romania"), ("Gheorghe", "Vasilescu", "M", "Z129", "Romania"),
    ("Arben", "Hoxha", "M", "Z100", "Albania"), ("Ermira", "Këlliçi", "F", "Z100", "Albania"),
    ("Gëzim", "Berisha", "M", "Z100", "Albania"), ("Dritan", "Çela", "M", "Z100", "Albania"),
    ("Youssef", "El Amrani", "M", "Z330", "Marocco"), ("Khadija", "Bouzid", "F", "Z330", "Marocco"),
    ("Hicham", "Ouazzani", "M", "Z330", "Marocco"), ("Fatima Zahra", "Benali", "F", "Z330", "Marocco"),
    ("Xiaoming", "Hu", "M", "Z210", "Cina"), ("Lina", "Zhou", "F", "Z210", "Cina"),
    ("Meiling", "Zheng", "F", "Z210", "Cina"), ("Hao", "Lin", "M", "Z210", "Cina"),
    ("Oksana", "Kovalenko", "F", "Z138", "Ucraina"), ("Taras", "Shevchuk", "M", "Z138", "Ucraina"),
    ("Iryna", "Tkachenko", "F", "Z138", "Ucraina"), ("Maricel", "Dela Cruz", "F", "Z216", "Filippine"),
    ("Rowena", "Bautista", "F", "Z216", "Filippine"), ("Jericho", "Mendoza", "M", "Z216", "Filippine"),
    ("Gurpreet", "Singh", "M", "Z222", "India"), ("Harpreet", "Kaur", "F", "Z222", "India"),
    ("Nusrat", "Akter", "F", "Z249", "Bangladesh"), ("Shafiqul", "Islam", "M", "Z249", "Bangladesh"),
    ("Imran", "Qureshi", "M", "Z236", "Pakistan"), ("Ayesha", "Butt", "F", "Z236", "Pakistan"),
    ("Mahmoud", "Abdel Aziz", "M", "Z336", "Egitto"), ("Mona", "Farag", "F", "Z336", "Egitto"),
    ("Mamadou", "Diop", "M", "Z343", "Senegal"), ("Awa", "Ndiaye", "F", "Z343", "Senegal"),
    ("Chinedu", "Okafor", "M", "Z335", "Nigeria"), ("Blessing", "Adeyemi", "F", "Z335", "Nigeria"),
    ("José Luis", "Quispe Huamán", "M", "Z611", "Perù"), ("Lucía", "Ñaupari", "F", "Z611", "Perù"),
    ("Jéssica", "Guamán", "F", "Z605", "Ecuador"), ("Wilson", "Chiriboga", "M", "Z605", "Ecuador"),
    ("Agnieszka", "Wróblewska", "F", "Z127", "Polonia"), ("Łukasz", "Grzybowski", "M", "Z127", "Polonia"),
    ("Małgorzata", "Kaczmarek", "F", "Z127", "Polonia"), ("Vasile", "Ciobanu", "M", "Z140", "Moldova"),
    ("Natalia", "Rusu", "F", "Z140", "Moldova"), ("Nimal", "Perera", "M", "Z209", "Sri Lanka"),
    ("Dilani", "Fernando", "F", "Z209", "Sri Lanka"), ("Jiří", "Dvořák", "M", "Z156", "Repubblica Ceca"),
    ("Ayşe", "Doğan", "F", "Z243", "Turchia"),
]

# (comune, sigla, cap, codice Belfiore)
COMUNI = [
    ("Roma", "RM", "00153", "H501"), ("Milano", "MI", "20137", "F205"), ("Napoli", "NA", "80134", "F839"),
    ("Torino", "TO", "10138", "L219"), ("Palermo", "PA", "90141", "G273"), ("Bari", "BA", "70122", "A662"),
    ("Bologna", "BO", "40127", "A944"), ("Firenze", "FI", "50134", "D612"), ("Genova", "GE", "16143", "D969"),
    ("Cagliari", "CA", "09127", "B354"), ("Venezia", "VE", "30122", "L736"), ("Verona", "VR", "37138", "L781"),
    ("Trieste", "TS", "34137", "L424"), ("Catania", "CT", "95129", "C351"), ("Messina", "ME", "98122", "F158"),
    ("Lecce", "LE", "73100", "E506"), ("Pescara", "PE", "65124", "G482"), ("Perugia", "PG", "06124", "G478"),
    ("Ancona", "AN", "60121", "A271"), ("Trento", "TN", "38122", "L378"), ("Bolzano", "BZ", "39100", "A952"),
    ("Potenza", "PZ", "85100", "G942"), ("Catanzaro", "CZ", "88100", "C352"), ("Campobasso", "CB", "86100", "B519"),
    ("L'Aquila", "AQ", "67100", "A345"), ("Aosta", "AO", "11100", "A326"), ("Sassari", "SS", "07100", "I452"),
    ("Reggio Calabria", "RC", "89127", "H224"), ("Salerno", "SA", "84122", "H703"), ("Brescia", "BS", "25128", "B157"),
    ("Bergamo", "BG", "24125", "A794"), ("Padova", "PD", "35129", "G224"), ("Parma", "PR", "43123", "G337"),
    ("Modena", "MO", "41125", "F257"), ("Udine", "UD", "33100", "L483"), ("Cosenza", "CS", "87100", "D086"),
    ("Matera", "MT", "75100", "F052"), ("Foggia", "FG", "71121", "D643"), ("Taranto", "TA", "74121", "L049"),
    ("Nuoro", "NU", "08100", "F979"), ("Siracusa", "SR", "96100", "I754"), ("Trapani", "TP", "91100", "L331"),
    ("Agrigento", "AG", "92100", "A089"), ("Ragusa", "RG", "97100", "H163"),
    ("Castellammare di Stabia", "NA", "80053", "C129"), ("Torre del Greco", "NA", "80059", "L259"),
    ("Sesto San Giovanni", "MI", "20099", "I690"), ("Reggio nell'Emilia", "RE", "42121", "H223"),
    ("Cassano d'Adda", "MI", "20062", "C003"), ("Gravina in Puglia", "BA", "70024", "E155"),
    ("Bagno a Ripoli", "FI", "50012", "A564"), ("Pieve di Soligo", "TV", "31053", "G645"),
    ("Sant'Antioco", "SU", "09017", "I294"), ("Borgo a Mozzano", "LU", "55023", "B007"),
    ("Motta di Livenza", "TV", "31045", "F770"), ("San Giovanni in Persiceto", "BO", "40017", "G467"),
    ("Monte San Savino", "AR", "52048", "F628"), ("Castel del Piano", "GR", "58033", "C085"),
    ("Orta San Giulio", "NO", "28016", "G134"), ("Caltagirone", "CT", "95041", "B428"),
    ("Ozieri", "SS", "07014", "G203"), ("Sulmona", "AQ", "67039", "I804"), ("Chioggia", "VE", "30015", "C638"),
    ("Bassano del Grappa", "VI", "36061", "A703"), ("Alghero", "SS", "07041", "A192"),
    ("Francavilla Fontana", "BR", "72021", "D761"), ("Cefalù", "PA", "90015", "C421"),
]

FRAZIONI = ["Borgata Paradiso", "San Martino al Cimino", "Ca' di Sola", "Pian di Scò", "Fossa Caprara",
            "Villaggio Mosè", "Torre a Mare", "Marina di Ragusa"]

# designazioni comuni e regionali
DUG = ["Via", "Viale", "Piazza", "Corso", "Largo", "Vicolo", "Strada", "Piazzale", "Lungomare", "Salita",
       "Via privata", "Circonvallazione", "Piazzetta", "Borgo", "Traversa", "Discesa"]
DUG_REG = ["Calle", "Fondamenta", "Campiello", "Contrada", "Località", "Vico", "Androna", "Riva", "Ruga",
           "Carrugio", "Crosa", "Baglio", "Cascina", "Regione", "Borgata", "Sottoportego", "Rua", "Stradone",
           "Calata", "Rampa"]
ODONIMI = ["Giuseppe Garibaldi", "dei Mille", "della Repubblica", "Enrico Fermi", "San Francesco d'Assisi",
           "Vittorio Veneto", "delle Ginestre", "del Lavoro", "Aldo Moro", "dei Tigli", "Trento e Trieste",
           "Guglielmo Marconi", "XX Settembre", "IV Novembre", "Santa Lucia", "del Carmine", "delle Cave",
           "Grazia Deledda", "Filippo Turati", "Nazario Sauro", "dei Vespri", "Duca degli Abruzzi",
           "Madonna delle Grazie", "del Pozzo", "della Pace", "Ugo Foscolo", "Carlo Alberto", "degli Orti",
           "Matteotti", "Pietro Nenni", "Sant'Eufemia", "dei Fabbri", "Bellini", "Antonio Gramsci",
           "del Mulino", "Salvo D'Acquisto", "dei Caduti", "Lamarmora", "delle Rose", "Cristoforo Colombo"]
ODONIMI_REG = ["del Forno", "dei Preti", "San Pantalon", "Pirandello", "Bonaria", "dei Pescatori",
               "Fontanelle", "Stella", "Sant'Agostino", "Canneto", "Gelsi", "Gatta", "Misericordia",
               "Santa Maria", "Boschetto", "Cannaregio", "Pozzillo", "Piana", "Bricco", "del Sale"]

DITTE = [
    "Ferramenta Galbiati S.n.c.", "Trasporti Zanon & Figli S.r.l.", "BORTOLOTTO IMPIANTI SRL",
    "Cooperativa Sociale La Ginestra a r.l.", "Studio Associato Pinna e Deiana", "Panificio F.lli Cusumano s.a.s.",
    "Edil Sud di Caputo Vito & C. sas", "Autofficina Quarta S.r.l.s.", "Nuova Tecnoplast S.p.A.",
    "Idraulica Scarfò srls", "Ottica Fantechi snc", "Immobiliare Il Borgo S.r.l.", "Termoidraulica Cudicio srl",
    "Agenzia Viaggi Mareblu di Sannino Ciro", "Caseificio Deiana & Murgia s.s.", "Serramenti Tonizzo S.R.L.",
    "Pasticceria Zappalà", "Elettrica Mastrogiacomo Srl", "Logistica Adriatica S.p.a.", "GRIBAUDO COSTRUZIONI S.P.A.",
    "Officina Meccanica Brunelli e Figli", "Fioreria La Camelia di Porcu Bonaria", "Studio Dentistico Associato Canepa-Queirolo",
    "Lavanderia Splendor snc di Iovine & C.", "Impresa Pulizie Arcobaleno soc. coop.", "Vetreria Scuderi s.r.l.",
    "Hu & Zheng Import Export srl", "Agriturismo Le Querce di Sanna Efisia", "Palestra Olympia ASD",
    "Farmacia Cerroni dott.ssa Tiziana", "Autoscuola Miotti", "Macelleria Giammona", "Tipografia Malaguti & C. s.n.c.",
]
ASSOCIAZIONI = ["Associazione Culturale Il Mosaico APS", "Circolo Anziani Villa Fiorita", "ODV Mani Aperte ETS",
                "Fondazione Amici del Teatro Comunale", "Pro Loco di Monte San Savino", "Polisportiva Nuova Aurora ASD",
                "Comitato di Quartiere Borgo Antico", "Banda Musicale Giuseppe Verdi"]

# esche: enti, banche, marchi (non dati personali)
ENTI = ["INPS", "INAIL", "Agenzia delle Entrate", "Motorizzazione Civile", "ASL Roma 2", "Azienda Ospedaliera Universitaria",
        "Questura", "Prefettura", "Tribunale ordinario", "Ufficio Scolastico Regionale", "ACI", "Regione Puglia",
        "Università degli Studi", "Camera di Commercio", "Agenzia delle Dogane e dei Monopoli"]
BANCHE = [("Intesa Sanpaolo", "03069"), ("UniCredit", "02008"), ("BPER Banca", "05387"), ("Banco BPM", "05034"),
          ("Banca Monte dei Paschi di Siena", "01030"), ("Crédit Agricole Italia", "06230"), ("Poste Italiane", "07601"),
          ("Banca Sella", "03268"), ("BCC di Roma", "08327")]
MARCHI = ["Fiat Panda", "Lancia Ypsilon", "Volkswagen Golf", "Toyota Yaris", "Vespa", "Vodafone", "TIM", "WindTre",
          "Enel", "Trenitalia", "Italo", "ITA Airways", "Ryanair", "Amazon", "BRT", "GLS", "SDA", "Esselunga", "Coop"]
MESI = ["gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre",
        "ottobre", "novembre", "dicembre"]
DOMINI = ["gmail.com", "libero.it", "alice.it", "virgilio.it", "yahoo.it", "hotmail.it", "tiscali.it", "outlook.com",
          "email.it", "fastwebnet.it"]

# dove si usano le designazioni regionali
_VE = ["Venezia", "Chioggia"]
DOVE_REG = {
    "Calle": _VE, "Fondamenta": _VE, "Campiello": _VE, "Sottoportego": _VE, "Ruga": _VE, "Riva": _VE + ["Trieste"],
    "Androna": ["Trieste"], "Carrugio": ["Genova"], "Crosa": ["Genova"], "Calata": ["Genova", "Napoli"],
    "Baglio": ["Trapani", "Palermo", "Agrigento"], "Contrada": ["Ragusa", "Caltagirone", "Matera", "Foggia", "Potenza", "Cosenza"],
    "Vico": ["Napoli", "Torre del Greco", "Castellammare di Stabia", "Bari"], "Località": ["Castel del Piano", "Monte San Savino", "Bagno a Ripoli", "Borgo a Mozzano"],
    "Cascina": ["Cassano d'Adda", "Milano", "Sesto San Giovanni"], "Regione": ["Aosta", "Torino"], "Borgata": ["Torino", "Sassari"],
    "Rua": ["Padova", "Bassano del Grappa"], "Stradone": ["Parma", "Reggio nell'Emilia"], "Rampa": ["Napoli", "Salerno"],
}
