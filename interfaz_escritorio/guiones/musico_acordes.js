// Suite del músico: la teoría de acordes (tablas de formas de guitarra,
// cualidades e intervalos, lectura de nombres ingleses y latinos, forma de
// guitarra de cualquier acorde, nombre a mostrar, grado romano, conducción de
// voces y rugosidad de Plomp-Levelt; sin página, también bajo node), los cajones
// (uno abierto a la vez) y la tonalidad de la canción.

// Los nombres de las notas (NOTAS_ANGLO_LIST, NOTAS_LATIN_LIST) son los del estado de la página.
// MIDI de las cuerdas al aire, de la 6ª (Mi grave) a la 1ª.
var MIDI_CUERDAS_GUITARRA = [40, 45, 50, 55, 59, 64];

// Dedos de una forma: la cejilla con el 1 y el resto por traste, de abajo arriba.
function dedosDeForma(frets, barre) {
    const pisados = frets.filter((f) => f > 0);
    if (pisados.length === 0) return frets.map(() => 0);
    const minimo = barre || Math.min(...pisados);
    let siguiente = barre ? 2 : 1;
    const dedos = frets.map(() => 0);
    const orden = frets.map((f, i) => ({ f, i })).filter((x) => x.f > 0 && !(barre && x.f === barre))
        .sort((a, b) => a.f - b.f || a.i - b.i);
    frets.forEach((f, i) => { if (barre && f === barre) dedos[i] = 1; });
    for (const x of orden) {
        dedos[x.i] = Math.min(4, Math.max(siguiente, x.f - minimo + (barre ? 1 : 1)));
        siguiente = Math.min(4, dedos[x.i] + 1);
    }
    return dedos;
}

// Una forma de "x 3 2 0 1 0" (de la 6ª a la 1ª) con su cejilla optativa.
function forma(texto, barre) {
    const frets = texto.trim().split(/\s+/).map((t) => (t === 'x' ? -1 : parseInt(t, 10)));
    const pisados = frets.filter((f) => f > 0);
    const maximo = pisados.length ? Math.max(...pisados) : 0;
    const baseFret = maximo <= 5 ? 1 : Math.min(...pisados);
    const f = { frets, fingers: dedosDeForma(frets, barre), baseFret };
    if (barre) f.barre = barre;
    return f;
}

// Mayor, menor y quinta de cada una de las 12 raíces.
var DICCIONARIO_ACORDES_GUITARRA = {
    'C': forma('x 3 2 0 1 0'), 'Cm': forma('x 3 5 5 4 3', 3), 'C5': forma('8 10 10 x x x', 8),
    'C#': forma('x 4 6 6 6 4', 4), 'C#m': forma('x 4 6 6 5 4', 4), 'C#5': forma('9 11 11 x x x', 9),
    'D': forma('x x 0 2 3 2'), 'Dm': forma('x x 0 2 3 1'), 'D5': forma('10 12 12 x x x', 10),
    'D#': forma('x 6 8 8 8 6', 6), 'D#m': forma('x 6 8 8 7 6', 6), 'D#5': forma('11 13 13 x x x', 11),
    'E': forma('0 2 2 1 0 0'), 'Em': forma('0 2 2 0 0 0'), 'E5': forma('0 2 2 x x x'),
    'F': forma('1 3 3 2 1 1', 1), 'Fm': forma('1 3 3 1 1 1', 1), 'F5': forma('1 3 3 x x x', 1),
    'F#': forma('2 4 4 3 2 2', 2), 'F#m': forma('2 4 4 2 2 2', 2), 'F#5': forma('2 4 4 x x x', 2),
    'G': forma('3 2 0 0 0 3'), 'Gm': forma('3 5 5 3 3 3', 3), 'G5': forma('3 5 5 x x x', 3),
    'G#': forma('4 6 6 5 4 4', 4), 'G#m': forma('4 6 6 4 4 4', 4), 'G#5': forma('4 6 6 x x x', 4),
    'A': forma('x 0 2 2 2 0'), 'Am': forma('x 0 2 2 1 0'), 'A5': forma('5 7 7 x x x', 5),
    'A#': forma('x 1 3 3 3 1', 1), 'A#m': forma('x 1 3 3 2 1', 1), 'A#5': forma('6 8 8 x x x', 6),
    'B': forma('x 2 4 4 4 2', 2), 'Bm': forma('x 2 4 4 3 2', 2), 'B5': forma('7 9 9 x x x', 7)
};

// Formas hechas a mano de acordes extendidos, con bajo y de color.
var VOICINGS_ABIERTOS_CURADOS = {
    'C6': forma('x 3 2 2 1 0'), 'C7': forma('x 3 2 3 1 0'), 'Cmaj7': forma('x 3 2 0 0 0'), 'C9': forma('x 3 2 3 3 3'),
    'Csus2': forma('x 3 0 0 3 3'), 'Csus4': forma('x 3 3 0 1 1'), 'Cdim7': forma('x 3 4 2 4 2'), 'Caug': forma('x 3 2 1 1 0'),
    'D6': forma('x x 0 2 0 2'), 'D7': forma('x x 0 2 1 2'), 'Dmaj7': forma('x x 0 2 2 2'), 'D9': forma('2 0 0 2 1 0'),
    'Dsus2': forma('x x 0 2 3 0'), 'Dsus4': forma('x x 0 2 3 3'), 'Ddim7': forma('x x 0 1 0 1'), 'Daug': forma('x x 0 3 3 2'),
    'E6': forma('0 2 2 1 2 0'), 'E7': forma('0 2 0 1 0 0'), 'Emaj7': forma('0 2 1 1 0 0'), 'E9': forma('0 2 0 1 0 2'),
    'Esus2': forma('0 2 4 4 0 0'), 'Esus4': forma('0 2 2 2 0 0'), 'Edim7': forma('0 1 2 0 2 0'), 'Eaug': forma('0 3 2 1 1 0'),
    'G6': forma('3 2 0 0 0 0'), 'G7': forma('3 2 0 0 0 1'), 'Gmaj7': forma('3 2 0 0 0 2'), 'G9': forma('3 x 0 2 0 1'),
    'Gsus2': forma('3 0 0 0 3 3'), 'Gsus4': forma('3 3 0 0 1 3'), 'Gdim7': forma('3 x 2 3 2 3'), 'Gaug': forma('3 2 1 0 0 3'),
    'A6': forma('x 0 2 2 2 2'), 'A7': forma('x 0 2 0 2 0'), 'Amaj7': forma('x 0 2 1 2 0'), 'A9': forma('x 0 2 4 2 3'),
    'Asus2': forma('x 0 2 2 0 0'), 'Asus4': forma('x 0 2 2 3 0'), 'Adim7': forma('x 0 1 2 1 2'), 'Aaug': forma('x 0 3 2 2 1'),
    'E7#9': forma('x 7 6 7 8 x'), 'G13': forma('3 x 3 4 5 x'), 'E7b9': forma('0 2 0 1 3 1'), 'A7#5': forma('x 0 3 0 2 1'),
    'Cmaj9': forma('x 3 2 4 3 x'), 'C6/9': forma('x 3 2 2 3 3'), 'Cmaj7#11': forma('x 3 2 0 0 2'),
    'Am9': forma('x 0 5 5 0 0'), 'Em9': forma('0 2 0 0 0 2'), 'Dm11': forma('x x 0 0 1 1'), 'Bm7b5': forma('x 2 3 2 3 x'),
    'F#m7b5': forma('2 x 2 2 1 x'), 'Em(maj7)': forma('0 2 1 0 0 0'),
    'D/F#': forma('2 0 0 2 3 2'), 'C/E': forma('0 3 2 0 1 0'), 'G/B': forma('x 2 0 0 0 3'), 'F/G': forma('3 x 3 2 1 1'),
    'Em6/9': forma('0 2 4 0 3 0'), 'A#dim7': forma('x 1 2 0 2 0'), 'Bbdim7': forma('x 1 2 0 2 0'),
    'Fmaj7': forma('x x 3 2 1 0'), 'B7': forma('x 2 1 2 0 2'), 'Bm7': forma('x 2 4 2 3 2', 2),
    'Cadd9': forma('x 3 2 0 3 0'), 'A7sus4': forma('x 0 2 0 3 0'), 'E7sus4': forma('0 2 0 2 0 0')
};

// Intervalos en semitonos sobre la raíz de cada sufijo de cualidad.
var INTERVALOS_CUALIDADES_ACORDE = {
    '': [0, 4, 7], 'm': [0, 3, 7], '5': [0, 7], '6': [0, 4, 7, 9], 'm6': [0, 3, 7, 9], '6/9': [0, 4, 7, 9, 2],
    'm6/9': [0, 3, 7, 9, 2], '7': [0, 4, 7, 10], 'm7': [0, 3, 7, 10], 'maj7': [0, 4, 7, 11], '9': [0, 4, 7, 10, 2],
    'm9': [0, 3, 7, 10, 2], 'maj9': [0, 4, 7, 11, 2], 'add9': [0, 4, 7, 2], '11': [0, 4, 7, 10, 2, 5],
    '13': [0, 4, 7, 10, 2, 9], '7#9': [0, 4, 7, 10, 15], '7b9': [0, 4, 7, 10, 1], '7#5': [0, 4, 8, 10],
    'maj7#11': [0, 4, 7, 11, 6], 'm11': [0, 3, 7, 10, 2, 5], 'm(maj7)': [0, 3, 7, 11], 'mmaj7': [0, 3, 7, 11],
    'sus2': [0, 2, 7], 'sus4': [0, 5, 7], 'sus': [0, 5, 7], '7sus4': [0, 5, 7, 10], 'dim': [0, 3, 6],
    'dim7': [0, 3, 6, 9], 'm7b5': [0, 3, 6, 10], 'aug': [0, 4, 8], '+': [0, 4, 8]
};

// Plantillas móviles: desplazamientos desde el traste de la raíz (−1 apagada),
// sobre la 5ª cuerda (A) y sobre la 6ª (E), y si la raíz va con cejilla.
function plantilla(desplazamientos, cejilla) {
    return { offsets: desplazamientos, cejilla: !!cejilla };
}
var PLANTILLAS_MOVILES_ACORDES = {
    '': { a: plantilla([-1, 0, 2, 2, 2, 0], 1), e: plantilla([0, 2, 2, 1, 0, 0], 1) },
    'm': { a: plantilla([-1, 0, 2, 2, 1, 0], 1), e: plantilla([0, 2, 2, 0, 0, 0], 1) },
    '5': { a: plantilla([-1, 0, 2, 2, -1, -1]), e: plantilla([0, 2, 2, -1, -1, -1]) },
    '6': { a: plantilla([-1, 0, 2, 2, 2, 2], 1), e: plantilla([0, 2, 2, 1, 2, 0], 1) },
    'm6': { a: plantilla([-1, 0, 2, 2, 1, 2], 1), e: plantilla([0, 2, 2, 0, 2, 0], 1) },
    '6/9': { a: plantilla([-1, 0, 4, 4, 2, 2]), e: plantilla([0, -1, 2, 1, 2, 2]) },
    'm6/9': { a: plantilla([-1, 0, 4, 4, 1, 2]), e: plantilla([0, -1, 2, 0, 2, 2]) },
    '7': { a: plantilla([-1, 0, 2, 0, 2, 0], 1), e: plantilla([0, 2, 0, 1, 0, 0], 1) },
    'm7': { a: plantilla([-1, 0, 2, 0, 1, 0], 1), e: plantilla([0, 2, 0, 0, 0, 0], 1) },
    'maj7': { a: plantilla([-1, 0, 2, 1, 2, 0], 1), e: plantilla([0, -1, 1, 1, 0, -1]) },
    '9': { a: plantilla([-1, 0, 2, 4, 2, 3]), e: plantilla([0, 2, 0, 1, 0, 2], 1) },
    'm9': { a: plantilla([-1, 0, 2, 4, 1, 3]), e: plantilla([0, 2, 0, 0, 0, 2], 1) },
    'maj9': { a: plantilla([-1, 0, 2, 1, 0, 0], 1), e: plantilla([0, -1, 1, 1, 0, 2]) },
    'add9': { a: plantilla([-1, 0, 2, 4, 2, 0], 1), e: plantilla([0, 2, 2, 1, 0, 2], 1) },
    '11': { a: plantilla([-1, 0, 0, 0, 0, 0], 1), e: plantilla([0, 0, 0, 1, 0, 0], 1) },
    '13': { a: plantilla([-1, 0, 2, 0, 2, 2], 1), e: plantilla([0, -1, 0, 1, 2, -1]) },
    'sus2': { a: plantilla([-1, 0, 2, 2, 0, 0], 1), e: plantilla([0, 2, 4, 4, -1, -1]) },
    'sus4': { a: plantilla([-1, 0, 2, 2, 3, 0], 1), e: plantilla([0, 2, 2, 2, 0, 0], 1) },
    'sus': { a: plantilla([-1, 0, 2, 2, 3, 0], 1), e: plantilla([0, 2, 2, 2, 0, 0], 1) },
    '7sus4': { a: plantilla([-1, 0, 2, 0, 3, 0], 1), e: plantilla([0, 2, 0, 2, 0, 0], 1) },
    'dim': { a: plantilla([-1, 0, 1, 2, 1, -1]), e: plantilla([0, 1, 2, 0, -1, -1]) },
    'dim7': { a: plantilla([-1, 0, 1, 2, 1, 2]), e: plantilla([0, 1, -1, 0, 2, -1]) },
    'm7b5': { a: plantilla([-1, 0, 1, 0, 1, -1]), e: plantilla([0, 1, 0, 0, -1, -1]) },
    'aug': { a: plantilla([-1, 0, 3, 2, 2, 1]), e: plantilla([0, -1, 2, 1, 1, 0]) },
    '+': { a: plantilla([-1, 0, 3, 2, 2, 1]), e: plantilla([0, -1, 2, 1, 1, 0]) }
};

// Las 21 cualidades del atlas, en su orden, con familia y nombre.
var CUALIDADES_BIBLIOTECA_ACORDES = [
    { sufijo: '', familia: 'BASICOS', label: 'Mayor' }, { sufijo: 'm', familia: 'BASICOS', label: 'Menor' },
    { sufijo: '5', familia: 'BASICOS', label: 'Quinta (Power)' },
    { sufijo: '6', familia: 'SEXTAS_NOVENAS', label: 'Sexta' }, { sufijo: 'm6', familia: 'SEXTAS_NOVENAS', label: 'Menor 6ª' },
    { sufijo: '6/9', familia: 'SEXTAS_NOVENAS', label: 'Sexta/Novena' },
    { sufijo: 'm6/9', familia: 'SEXTAS_NOVENAS', label: 'Menor 6/9' },
    { sufijo: '7', familia: 'SEPTIMAS', label: 'Séptima Dom.' }, { sufijo: 'm7', familia: 'SEPTIMAS', label: 'Menor 7ª' },
    { sufijo: 'maj7', familia: 'SEPTIMAS', label: 'Mayor 7ª' }, { sufijo: 'm7b5', familia: 'SEPTIMAS', label: 'Semidisminuido' },
    { sufijo: 'dim7', familia: 'SEPTIMAS', label: 'Disminuido 7ª' },
    { sufijo: '9', familia: 'SEXTAS_NOVENAS', label: 'Novena' }, { sufijo: 'm9', familia: 'SEXTAS_NOVENAS', label: 'Menor 9ª' },
    { sufijo: 'maj9', familia: 'SEXTAS_NOVENAS', label: 'Mayor 9ª' }, { sufijo: 'add9', familia: 'SEXTAS_NOVENAS', label: 'Add 9' },
    { sufijo: 'sus2', familia: 'SUS_ALT', label: 'Sus 2' }, { sufijo: 'sus4', familia: 'SUS_ALT', label: 'Sus 4' },
    { sufijo: '7sus4', familia: 'SUS_ALT', label: '7 Sus 4' }, { sufijo: 'dim', familia: 'SUS_ALT', label: 'Disminuido' },
    { sufijo: 'aug', familia: 'SUS_ALT', label: 'Aumentado (+)' }
];

// Función armónica por distancia en semitonos de la tónica a la raíz del acorde.
var FUNCIONES_ARMONICAS = [
    { romano: 'I', funcion: 'Tónica (Reposo)', tipo: 'TONICA' },
    { romano: 'bII', funcion: 'Napolitano / Subdom.', tipo: 'PREDOM' },
    { romano: 'II', funcion: 'Predominante', tipo: 'PREDOM' },
    { romano: 'bIII', funcion: 'Mediante Modal', tipo: 'TONICA' },
    { romano: 'III', funcion: 'Mediante (Tónica)', tipo: 'TONICA' },
    { romano: 'IV', funcion: 'Subdominante', tipo: 'PREDOM' },
    { romano: '#IV', funcion: 'Tritono / Tensión', tipo: 'DOM' },
    { romano: 'V', funcion: 'Dominante (Tensión)', tipo: 'DOM' },
    { romano: 'bVI', funcion: 'Submediante Modal', tipo: 'PREDOM' },
    { romano: 'VI', funcion: 'Relativo (Tónica)', tipo: 'TONICA' },
    { romano: 'bVII', funcion: 'Subtónica Rock/Blues', tipo: 'DOM' },
    { romano: 'VII', funcion: 'Sensible (Dominante)', tipo: 'DOM' }
];
var COLORES_FUNCION_ARMONICA = {
    TONICA: { color: '#10B981', fondo: 'rgba(16, 185, 129, 0.17)' },
    PREDOM: { color: '#F59E0B', fondo: 'rgba(245, 158, 11, 0.17)' },
    DOM: { color: '#FF1A53', fondo: 'rgba(255, 26, 83, 0.17)' }
};

// --- Lectura de nombres ---

var LATINAS_DE_MAYOR_A_MENOR = NOTAS_LATIN_LIST.map((n, i) => ({ latina: n, anglo: NOTAS_ANGLO_LIST[i] }))
    .sort((a, b) => b.latina.length - a.latina.length || NOTAS_LATIN_LIST.indexOf(b.latina) - NOTAS_LATIN_LIST.indexOf(a.latina));

function normalizarCualidad(q) {
    if (q === 'maj') return '';
    if (q.startsWith('min')) q = 'm' + q.slice(3);
    else if (q.startsWith('-')) q = 'm' + q.slice(1);
    if (q === 'M7') return 'maj7';
    if (q === 'Δ' || q === 'Δ7') return 'maj7';
    if (q === 'ø' || q === 'ø7') return 'm7b5';
    if (q === 'o7') return 'dim7';
    if (q === 'o') return 'dim';
    return q;
}

function cualidadConocida(q) {
    const t = q.trim().split('/')[0].trim();
    return Object.prototype.hasOwnProperty.call(INTERVALOS_CUALIDADES_ACORDE, normalizarCualidad(t)) ||
        Object.prototype.hasOwnProperty.call(INTERVALOS_CUALIDADES_ACORDE, t);
}

// Cambia una raíz latina del principio por la inglesa ("Solm7" → "Gm7"). Un
// nombre inglés que empieza como uno latino ("Fadd9") se queda inglés.
function latinaAInglesa(nombre) {
    for (const { latina, anglo } of LATINAS_DE_MAYOR_A_MENOR) {
        if (nombre.slice(0, latina.length).toLowerCase() !== latina.toLowerCase()) continue;
        const resto = nombre.slice(latina.length);
        if (resto !== '' && /^[A-Za-zÀ-ÿ]/.test(resto) && !/^[msda]/.test(resto)) return nombre;
        if (/^[A-G]/.test(nombre) && !cualidadConocida(resto) && cualidadConocida(nombre.slice(1))) return nombre;
        return anglo + resto;
    }
    return nombre;
}

function leerRaiz(texto) {
    const m = /^([A-G])([#b]?)/.exec(texto);
    if (!m) return null;
    let clase = NOTAS_ANGLO_LIST.indexOf(m[1]);
    if (m[2] === '#') clase = (clase + 1) % 12;
    else if (m[2] === 'b') clase = (clase + 11) % 12;
    return { clase, largo: m[0].length };
}

// {raiz, clase, cualidad, bajo, intervalos, canonico}
function parsearAcordeMusical(nombre) {
    let n = String(nombre == null ? '' : nombre).trim();
    if (n === '') n = 'C';
    n = latinaAInglesa(n);
    let bajo = null;
    const barra = n.indexOf('/');
    if (barra >= 0 && !n.includes('6/9')) {
        const b = leerRaiz(latinaAInglesa(n.slice(barra + 1).trim()));
        bajo = b ? NOTAS_ANGLO_LIST[b.clase] : null;
        n = n.slice(0, barra);
    }
    const r = leerRaiz(n);
    const clase = r ? r.clase : 0;
    const cruda = r ? n.slice(r.largo).trim() : '';
    const cualidad = normalizarCualidad(cruda);
    const intervalos = INTERVALOS_CUALIDADES_ACORDE[cualidad] || INTERVALOS_CUALIDADES_ACORDE[cruda] ||
        INTERVALOS_CUALIDADES_ACORDE[''];
    const raiz = NOTAS_ANGLO_LIST[clase];
    const cualidadFinal = r ? cualidad : '';
    return { raiz, clase, cualidad: cualidadFinal, bajo, intervalos: intervalos.slice(),
        canonico: raiz + cualidadFinal + (bajo ? '/' + bajo : '') };
}

function copiarForma(f) {
    const c = { frets: f.frets.slice(), fingers: f.fingers.slice(), baseFret: f.baseFret };
    if (f.barre) c.barre = f.barre;
    return c;
}

// La forma de guitarra de cualquier acorde: curada, del diccionario o móvil.
function obtenerVoicingCompletoGuitarra(nombre) {
    const p = parsearAcordeMusical(nombre);
    const crudo = String(nombre == null ? '' : nombre).trim();
    for (const clave of [crudo, latinaAInglesa(crudo), p.canonico]) {
        if (Object.prototype.hasOwnProperty.call(VOICINGS_ABIERTOS_CURADOS, clave)) return copiarForma(VOICINGS_ABIERTOS_CURADOS[clave]);
    }
    const sinBajo = p.raiz + p.cualidad;
    if (Object.prototype.hasOwnProperty.call(VOICINGS_ABIERTOS_CURADOS, sinBajo)) return copiarForma(VOICINGS_ABIERTOS_CURADOS[sinBajo]);
    if (Object.prototype.hasOwnProperty.call(DICCIONARIO_ACORDES_GUITARRA, sinBajo)) return copiarForma(DICCIONARIO_ACORDES_GUITARRA[sinBajo]);
    const plantillas = PLANTILLAS_MOVILES_ACORDES[p.cualidad] || PLANTILLAS_MOVILES_ACORDES[''];
    const fretE = (p.clase - 4 + 12) % 12;
    const fretA = (p.clase - 9 + 12) % 12;
    const usarA = fretA >= 1 && fretA <= 6 && (fretE === 0 || fretE > 6);
    const t = usarA ? plantillas.a : plantillas.e;
    const traste = usarA ? fretA : (fretE === 0 ? 12 : fretE);
    const frets = t.offsets.map((o) => (o < 0 ? -1 : o + traste));
    const pisados = frets.filter((f) => f > 0);
    const f = { frets, fingers: dedosDeForma(frets, t.cejilla ? traste : 0), baseFret: pisados.length ? Math.min(...pisados) : 1 };
    if (t.cejilla) f.barre = traste;
    return f;
}

function generarCodigoTrastes6(formaGuitarra) {
    if (!formaGuitarra || !Array.isArray(formaGuitarra.frets)) return '000000';
    return formaGuitarra.frets.map((f) => (f < 0 ? 'X' : f <= 9 ? String(f) : '(' + f + ')')).join('');
}

// Un nombre con la raíz movida `semitonos` y escrita en inglés o en latino; el
// sufijo queda tal cual. Sin raíz A-G se da como está; vacío es "C".
function transponerNombreAcorde(nombre, semitonos, latina) {
    const n = String(nombre == null ? '' : nombre).trim();
    if (n === '') return 'C';
    const ingles = latinaAInglesa(n);
    const r = leerRaiz(ingles);
    if (!r) return n;
    const clase = ((((r.clase + (Number(semitonos) || 0)) % 12) + 12) % 12);
    return (latina ? NOTAS_LATIN_LIST : NOTAS_ANGLO_LIST)[clase] + ingles.slice(r.largo);
}

// El nombre a mostrar: la raíz transpuesta en la notación elegida y el sufijo tal cual.
function formatearAcordeSegunConfig(nombre) {
    const semis = typeof semitonosTransposicionAcordes === 'number' ? semitonosTransposicionAcordes : 0;
    const latina = typeof usarNotacionLatinaAcordes !== 'undefined' && usarNotacionLatinaAcordes;
    return transponerNombreAcorde(nombre, semis, latina);
}

// La clave del diccionario de un acorde (extendido → su mayor, menor o quinta).
function obtenerClaveCanonicaAcorde(nombre) {
    const ingles = latinaAInglesa(String(nombre == null ? '' : nombre).trim());
    if (Object.prototype.hasOwnProperty.call(DICCIONARIO_ACORDES_GUITARRA, ingles)) return ingles;
    const r = leerRaiz(ingles);
    if (!r) return 'E5';
    const raiz = NOTAS_ANGLO_LIST[r.clase];
    const q = ingles.slice(r.largo).split('/')[0].trim();
    if (Object.prototype.hasOwnProperty.call(DICCIONARIO_ACORDES_GUITARRA, raiz + q)) return raiz + q;
    if ((q.startsWith('m') && !q.startsWith('maj')) || q.startsWith('min') || q.startsWith('-')) return raiz + 'm';
    if (q.startsWith('5')) return raiz + '5';
    return raiz;
}

// --- Armonía ---

function analizarGradoRomanoYFuncion(nombre, tonalidad) {
    if (!tonalidad) return null;
    const p = parsearAcordeMusical(nombre);
    const distancia = (p.clase - tonalidad.raiz + 12) % 12;
    const f = FUNCIONES_ARMONICAS[distancia];
    const q = p.cualidad;
    let numeral = f.romano;
    if (q.includes('dim') || q.includes('b5')) numeral = numeral.toLowerCase() + '°';
    else if (q.startsWith('m') && !q.startsWith('maj')) numeral = numeral.toLowerCase();
    else if (q === '7') numeral += '7';
    else if (q === 'maj7') numeral += 'Δ7';
    return { numeral, distancia, funcion: f.funcion, tipo: f.tipo,
        color: COLORES_FUNCION_ARMONICA[f.tipo].color, fondo: COLORES_FUNCION_ARMONICA[f.tipo].fondo };
}

// De un acorde al siguiente: distancia total de trastes, dedos pivote e inversión sugerida.
function calcularVoiceLeadingYPivote(actual, siguiente) {
    if (!actual || !siguiente || actual === siguiente) return null;
    const a = obtenerVoicingCompletoGuitarra(actual);
    const b = obtenerVoicingCompletoGuitarra(siguiente);
    let distancia = 0;
    const pivotes = [];
    const cuerdasPivote = [];
    for (let i = 0; i < 6; i++) {
        const fa = a.frets[i];
        const fb = b.frets[i];
        if (fa < 0 || fb < 0) continue;
        distancia += Math.abs(fa - fb);
        if (fa > 0 && fa === fb) {
            const dedo = a.fingers && a.fingers[i] > 0 ? ' D' + a.fingers[i] : '';
            pivotes.push((6 - i) + 'ªc T' + fa + dedo);
            cuerdasPivote.push(i);
        }
    }
    const mov = (parsearAcordeMusical(siguiente).clase - parsearAcordeMusical(actual).clase + 12) % 12;
    const inversion = mov >= 5 && mov <= 7 ? '1ª Inversión' : mov > 7 ? '2ª Inversión' : 'Pos. Fundamental';
    return { distancia, pivotes, cuerdasPivote, inversion };
}

function etiquetaConsonancia(puntaje) {
    return puntaje >= 90 ? 'Pura / Perfecta' : puntaje >= 75 ? 'Consonancia Dulce'
        : puntaje >= 55 ? 'Tensión Moderada' : 'Disonancia / Rugosa';
}

// Rugosidad de Plomp-Levelt de la forma básica del acorde (o de la forma dada):
// {puntaje (5 … 100), etiqueta}.
function calcularConsonanciaPlompLeveltJs(acorde) {
    const f = acorde && typeof acorde === 'object' && Array.isArray(acorde.frets) ? acorde
        : DICCIONARIO_ACORDES_GUITARRA[obtenerClaveCanonicaAcorde(acorde)];
    const fundamentales = [];
    f.frets.forEach((traste, i) => {
        if (traste >= 0) fundamentales.push(440 * Math.pow(2, (MIDI_CUERDAS_GUITARRA[i] + traste - 69) / 12));
    });
    if (fundamentales.length < 2) return { puntaje: 100, etiqueta: 'Pura' };
    const parciales = [];
    for (const f0 of fundamentales) for (let k = 1; k <= 6; k++) parciales.push({ f: k * f0, a: Math.pow(k, -0.85) });
    let d = 0;
    for (let i = 0; i < parciales.length; i++) {
        for (let j = i + 1; j < parciales.length; j++) {
            const df = Math.abs(parciales[i].f - parciales[j].f);
            if (df <= 0.001) continue;
            const m = (parciales[i].f + parciales[j].f) / 2;
            const banda = 25 + 75 * Math.pow(1 + 1.4e-6 * m * m, 0.69);
            const x = df / (0.25 * banda);
            const v = Math.exp(-3.5 * x) - Math.exp(-5.75 * x);
            if (v > 0) d += parciales[i].a * parciales[j].a * v * 4.25;
        }
    }
    const puntaje = Math.min(100, Math.max(5, Math.round((100 / (1 + 4.5 * d)) * 10) / 10));
    return { puntaje, etiqueta: etiquetaConsonancia(puntaje) };
}

// --- Diagramas (texto SVG) ---

var instrumentoMusicoActual = 'guitarra';

// Un texto de fuera dentro del SVG, con sus caracteres de marcado escapados.
function escaparXml(texto) {
    return String(texto == null ? '' : texto).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

function abrirSvg(ancho, alto, caja) {
    return '<svg xmlns="http://www.w3.org/2000/svg" width="' + ancho + '" height="' + alto + '" viewBox="' + caja + '">';
}

// Las clases de las notas de un acorde, la raíz primero.
function clasesDelAcorde(nombre) {
    const p = parsearAcordeMusical(nombre);
    return { raiz: p.clase, clases: p.intervalos.map((i) => (p.clase + i) % 12) };
}

// Guitarra: rejilla de 6 cuerdas y 5 trastes, cejuela o traste base, cejilla,
// dedos (los de las cuerdas pivote en azul) y el código de trastes debajo.
function dibujarGuitarraSvg(nombre, ancho, alto, cuerdasPivote) {
    const f = obtenerVoicingCompletoGuitarra(nombre);
    const x0 = 22, y0 = 20, w = 70, h = 82;
    const dx = w / 5, dy = h / 5;
    const pivote = new Set(Array.isArray(cuerdasPivote) ? cuerdasPivote : []);
    let s = abrirSvg(ancho || 108, alto || 122, '0 0 108 122');
    for (let i = 0; i < 6; i++) s += '<line x1="' + (x0 + i * dx) + '" y1="' + y0 + '" x2="' + (x0 + i * dx) + '" y2="' + (y0 + h) + '" stroke="#94A3B8" stroke-width="1"/>';
    for (let j = 0; j <= 5; j++) s += '<line x1="' + x0 + '" y1="' + (y0 + j * dy) + '" x2="' + (x0 + w) + '" y2="' + (y0 + j * dy) + '" stroke="#64748B" stroke-width="1"/>';
    if (f.baseFret === 1) s += '<rect x="' + x0 + '" y="' + (y0 - 4) + '" width="' + w + '" height="4" fill="#E2E8F0"/>';
    else s += '<text x="' + (x0 - 6) + '" y="' + (y0 + dy / 2 + 4) + '" font-size="10" fill="#94A3B8" text-anchor="end">' + f.baseFret + '</text>';
    const fila = (traste) => Math.min(5, Math.max(1, traste - f.baseFret + 1));
    if (f.barre) {
        const cuerdas = f.frets.map((t, i) => (t === f.barre ? i : -1)).filter((i) => i >= 0);
        if (cuerdas.length > 1) {
            const y = y0 + (fila(f.barre) - 0.5) * dy;
            const xa = x0 + cuerdas[0] * dx, xb = x0 + cuerdas[cuerdas.length - 1] * dx;
            s += '<rect x="' + (xa - 6) + '" y="' + (y - 6) + '" width="' + (xb - xa + 12) + '" height="12" rx="6" fill="#E2E8F0"/>';
        }
    }
    f.frets.forEach((t, i) => {
        const x = x0 + i * dx;
        if (t < 0) s += '<text x="' + x + '" y="' + (y0 - 7) + '" font-size="9" fill="#94A3B8" text-anchor="middle">x</text>';
        else if (t === 0) s += '<circle cx="' + x + '" cy="' + (y0 - 10) + '" r="3.2" fill="none" stroke="#94A3B8" stroke-width="1.2"/>';
        else {
            const y = y0 + (fila(t) - 0.5) * dy;
            const esPivote = pivote.has(i);
            s += '<circle cx="' + x + '" cy="' + y + '" r="6.2" fill="' + (esPivote ? '#0284C7' : '#F8FAFC') + '"' +
                (esPivote ? ' stroke="#00E5FF" stroke-width="2"' : '') + '/>';
            if (f.fingers[i] > 0) s += '<text x="' + x + '" y="' + (y + 3.2) + '" font-size="8" font-weight="700" fill="' + (esPivote ? '#FFFFFF' : '#0F172A') + '" text-anchor="middle">' + f.fingers[i] + '</text>';
        }
    });
    const codigo = generarCodigoTrastes6(f);
    s += '<text x="54" y="116" font-size="' + (codigo.length > 10 ? 5.5 : 9) + '" fill="#CBD5E1" text-anchor="middle" font-family="monospace">' + escaparXml(codigo) + '</text>';
    return s + '</svg>';
}

// Piano: dos octavas desde Do; las notas del acorde pintadas, la raíz en rojo
// (solo por debajo del semitono 15) y los nombres debajo.
function generarDiagramaPianoSvg(nombre, ancho, alto) {
    const { raiz, clases } = clasesDelAcorde(nombre);
    const tonos = new Set(clases);
    const blancas = [0, 2, 4, 5, 7, 9, 11];
    const negras = [1, 3, 6, 8, 10];
    const ab = 112 / 14;
    let s = abrirSvg(ancho || 112, alto || 110, '0 0 112 110');
    const colorTecla = (semi, negra) => {
        const clase = semi % 12;
        if (!tonos.has(clase)) return negra ? '#0F172A' : '#F8FAFC';
        if (clase === raiz && semi < 15) return '#FF1A53';
        return negra ? '#0284C7' : '#38BDF8';
    };
    for (let k = 0; k < 14; k++) {
        const semi = Math.floor(k / 7) * 12 + blancas[k % 7];
        s += '<rect x="' + (k * ab) + '" y="8" width="' + ab + '" height="70" fill="' + colorTecla(semi, false) + '" stroke="#334155" stroke-width="0.8"/>';
    }
    for (let o = 0; o < 2; o++) {
        for (const n of negras) {
            const semi = o * 12 + n;
            const k = o * 7 + blancas.filter((b) => b < n).length;
            s += '<rect x="' + (k * ab - ab * 0.3) + '" y="8" width="' + (ab * 0.6) + '" height="44" fill="' + colorTecla(semi, true) + '" stroke="#020617" stroke-width="0.6"/>';
        }
    }
    const nombres = clases.map((c) => formatearAcordeSegunConfig(NOTAS_ANGLO_LIST[c]));
    s += '<text x="56" y="96" font-size="9" fill="#CBD5E1" text-anchor="middle">' + escaparXml(nombres.join(' - ')) + '</text>';
    return s + '</svg>';
}

// Ukelele (Sol Do Mi La): en cada cuerda el traste más bajo (0 a 5) que suena una nota del acorde.
function generarDiagramaUkeleleSvg(nombre, ancho, alto) {
    const { clases } = clasesDelAcorde(nombre);
    const tonos = new Set(clases);
    const alAire = [7, 0, 4, 9];
    const trastes = alAire.map((c) => {
        for (let t = 0; t <= 5; t++) if (tonos.has((c + t) % 12)) return t;
        return 0;
    });
    const x0 = 30, y0 = 20, dx = 16, dy = 16;
    let s = abrirSvg(ancho || 108, alto || 122, '0 0 108 122');
    for (let i = 0; i < 4; i++) s += '<line x1="' + (x0 + i * dx) + '" y1="' + y0 + '" x2="' + (x0 + i * dx) + '" y2="' + (y0 + 5 * dy) + '" stroke="#94A3B8"/>';
    for (let j = 0; j <= 5; j++) s += '<line x1="' + x0 + '" y1="' + (y0 + j * dy) + '" x2="' + (x0 + 3 * dx) + '" y2="' + (y0 + j * dy) + '" stroke="#64748B"/>';
    s += '<rect x="' + x0 + '" y="' + (y0 - 4) + '" width="' + (3 * dx) + '" height="4" fill="#E2E8F0"/>';
    trastes.forEach((t, i) => {
        const x = x0 + i * dx;
        if (t === 0) s += '<circle cx="' + x + '" cy="' + (y0 - 10) + '" r="3.2" fill="none" stroke="#94A3B8" stroke-width="1.2"/>';
        else s += '<circle cx="' + x + '" cy="' + (y0 + (t - 0.5) * dy) + '" r="5.5" fill="#F8FAFC"/>';
    });
    s += '<text x="54" y="116" font-size="9" fill="#CBD5E1" text-anchor="middle" font-family="monospace">UKE: ' + trastes.join('') + '</text>';
    return s + '</svg>';
}

// Bajo de 4 cuerdas (Mi La Re Sol): raíz, tercera, quinta y séptima en cinco trastes.
function generarDiagramaBajoSvg(nombre, ancho, alto) {
    const p = parsearAcordeMusical(nombre);
    const intervalos = p.intervalos;
    const trasteRaiz = (p.clase - 4 + 12) % 12;
    const base = trasteRaiz > 4 ? Math.max(1, trasteRaiz - 1) : 1;
    const alAire = [4, 9, 2, 7];
    const x0 = 18, y0 = 24, dx = 16, dy = 18;
    let s = abrirSvg(ancho || 108, alto || 122, '0 0 108 122');
    for (let i = 0; i < 4; i++) s += '<line x1="' + x0 + '" y1="' + (y0 + i * dy) + '" x2="' + (x0 + 5 * dx) + '" y2="' + (y0 + i * dy) + '" stroke="#94A3B8" stroke-width="' + (2.2 - i * 0.4) + '"/>';
    for (let j = 0; j <= 5; j++) s += '<line x1="' + (x0 + j * dx) + '" y1="' + y0 + '" x2="' + (x0 + j * dx) + '" y2="' + (y0 + 3 * dy) + '" stroke="#64748B"/>';
    s += '<text x="' + (x0 + dx / 2) + '" y="' + (y0 + 3 * dy + 14) + '" font-size="9" fill="#94A3B8" text-anchor="middle">' + base + '</text>';
    const etiqueta = (k) => (k === 0 ? 'R' : k === 1 ? '3' : k === 2 ? '5' : '7');
    alAire.forEach((c, i) => {
        for (let t = base; t < base + 5; t++) {
            const k = intervalos.findIndex((iv) => (p.clase + iv) % 12 === (c + t) % 12);
            if (k < 0) continue;
            const x = x0 + (t - base + 0.5) * dx;
            const y = y0 + (3 - i) * dy;
            s += '<circle cx="' + x + '" cy="' + y + '" r="6" fill="' + (k === 0 ? '#FF1A53' : '#38BDF8') + '"/>';
            s += '<text x="' + x + '" y="' + (y + 3) + '" font-size="8" font-weight="700" fill="#0F172A" text-anchor="middle">' + etiqueta(k) + '</text>';
            break;
        }
    });
    s += '<text x="54" y="116" font-size="9" fill="#CBD5E1" text-anchor="middle" font-family="monospace">BAJO 4C (R-3-5)</text>';
    return s + '</svg>';
}

// El diagrama del instrumento elegido.
function generarDiagramaInstrumentoActivoSvg(nombre, ancho, alto, cuerdasPivote) {
    switch (instrumentoMusicoActual) {
        case 'piano': return generarDiagramaPianoSvg(nombre, ancho, alto);
        case 'ukelele': return generarDiagramaUkeleleSvg(nombre, ancho, alto);
        case 'bajo': return generarDiagramaBajoSvg(nombre, ancho, alto);
        default: return dibujarGuitarraSvg(nombre, ancho, alto, cuerdasPivote);
    }
}

// Entrada de todos los diagramas: dibuja para el instrumento elegido.
function generarDiagramaGuitarraSvg(nombre, ancho, alto, cuerdasPivote) {
    return generarDiagramaInstrumentoActivoSvg(nombre, ancho, alto, cuerdasPivote);
}

// --- Cajones ---

// El cajón abierto ('afinador', 'acordes', 'escalas', 'editor') o null.
var panelMusicoAbierto = null;

var ABRIR_CAJON_MUSICO = {
    afinador: () => {
        enviarComando('conmutar_afinador', { activo: true });
        llamarSiExiste('inicializarPanelAfinadorUI');
    },
    acordes: () => llamarSiExiste('renderizarBibliotecaCompletaAcordes'),
    escalas: () => llamarSiExiste('renderizarBibliotecaEscalasGuitarra'),
    editor: () => llamarSiExiste('abrirEditorCanciones')
};

function mostrarCajonMusico(panel, visible) {
    const d = elementoPorId('musico-panel-' + panel);
    if (d) d.style.display = visible ? 'flex' : 'none';
    const pill = elementoPorId('btn-musico-' + panel);
    if (pill) pill.classList.toggle('activo', visible);
}

// Cierra el cajón abierto; el del afinador apaga también el micrófono, salvo que
// lo siga usando el espejo.
function cerrarPanelesMusico() {
    const abierto = panelMusicoAbierto;
    panelMusicoAbierto = null;
    const espejo = typeof espejoMicActivo !== 'undefined' && espejoMicActivo;
    if (abierto === 'afinador' && !espejo) enviarComando('conmutar_afinador', { activo: false });
    if (abierto === 'editor') llamarSiExiste('cerrarEditorCanciones');
    document.querySelectorAll('.musico-drawer-overlay').forEach((d) => { d.style.display = 'none'; });
    document.querySelectorAll('.musico-pill-btn').forEach((b) => b.classList.remove('activo'));
}

// Abre `panel`, o lo cierra si ya era el abierto.
function alternarPanelMusico(panel) {
    if (panelMusicoAbierto === panel) {
        cerrarPanelesMusico();
        return;
    }
    if (panelMusicoAbierto !== null) cerrarPanelesMusico();
    if (!ABRIR_CAJON_MUSICO[panel]) return;
    panelMusicoAbierto = panel;
    mostrarCajonMusico(panel, true);
    ABRIR_CAJON_MUSICO[panel]();
}

// --- Tonalidad ---

// La raíz al principio de un texto, con la letra en mayúscula o minúscula.
function claseRaizAcorde(texto) {
    const t = String(texto || '');
    const r = leerRaiz(t.charAt(0).toUpperCase() + t.slice(1));
    return r || { clase: -1, largo: 0 };
}

function nombreNotaSegunNotacion(clase) {
    const lista = usarNotacionLatinaAcordes ? NOTAS_LATIN_LIST : NOTAS_ANGLO_LIST;
    return lista[((clase % 12) + 12) % 12];
}

// La tonalidad de la canción: {raiz (0-11), menor, etiqueta}. Del texto de la
// tonalidad de la pista ("A minor", "Em", "E Mayor"), movido por la
// transposición; si no, del primer acorde de la lista dada.
function detectarTonalidadActivaCancionMusico(acordes) {
    const p = pistaActivaGlobal;
    const texto = tonalidadPistaActual || (p && typeof p.tonalidad === 'string' ? p.tonalidad : '');
    let raiz = -1;
    let menor = false;
    const r = claseRaizAcorde(texto.trim());
    if (r.clase >= 0) {
        raiz = r.clase;
        menor = /^\s*(m|min|menor|minor)\b/i.test(texto.trim().slice(r.largo)) &&
            !/^\s*(maj|major|mayor)/i.test(texto.trim().slice(r.largo));
    } else {
        const lista = Array.isArray(acordes) ? acordes : [];
        const primero = lista.length > 0 ? (typeof lista[0] === 'string' ? lista[0] : lista[0] && lista[0].c) : '';
        const a = claseRaizAcorde(primero);
        if (a.clase < 0) return null;
        raiz = a.clase;
        const cualidad = String(primero).slice(a.largo).split('/')[0];
        menor = cualidad.startsWith('m') && !cualidad.startsWith('maj');
        return { raiz: raiz, menor: menor, etiqueta: nombreNotaSegunNotacion(raiz) + (menor ? ' Menor' : ' Mayor') };
    }
    raiz = (raiz + semitonosTransposicionAcordes % 12 + 12) % 12;
    return { raiz: raiz, menor: menor, etiqueta: nombreNotaSegunNotacion(raiz) + (menor ? ' Menor' : ' Mayor') };
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { DICCIONARIO_ACORDES_GUITARRA, VOICINGS_ABIERTOS_CURADOS, INTERVALOS_CUALIDADES_ACORDE,
        PLANTILLAS_MOVILES_ACORDES, CUALIDADES_BIBLIOTECA_ACORDES, FUNCIONES_ARMONICAS, parsearAcordeMusical,
        obtenerVoicingCompletoGuitarra, generarCodigoTrastes6, formatearAcordeSegunConfig, obtenerClaveCanonicaAcorde,
        transponerNombreAcorde,
        analizarGradoRomanoYFuncion, calcularVoiceLeadingYPivote, calcularConsonanciaPlompLeveltJs,
        detectarTonalidadActivaCancionMusico, generarDiagramaGuitarraSvg, generarDiagramaPianoSvg,
        generarDiagramaUkeleleSvg, generarDiagramaBajoSvg, escaparXml,
        fijarInstrumento: (i) => { instrumentoMusicoActual = i; } };
}
