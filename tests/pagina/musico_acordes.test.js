// La teoría de acordes de la suite del músico bajo node, con sus tablas: lectura
// de nombres ingleses y latinos, formas de guitarra (curadas, del diccionario y
// móviles), código de trastes, nombre a mostrar, clave del diccionario, grado
// romano, conducción de voces y rugosidad.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');

const ANGLO = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
// Los nombres de las notas que la página declara en su estado.
global.NOTAS_ANGLO_LIST = ANGLO;
global.NOTAS_LATIN_LIST = ['Do', 'Do#', 'Re', 'Re#', 'Mi', 'Fa', 'Fa#', 'Sol', 'Sol#', 'La', 'La#', 'Si'];
const RUTA = path.resolve(__dirname, '..', '..', 'interfaz_escritorio', 'guiones', 'musico_acordes.js');
const t = require(RUTA);
const MIDI = [40, 45, 50, 55, 59, 64];
const clasesQueSuenan = (f) => f.frets.map((x, i) => (x < 0 ? null : (MIDI[i] + x) % 12)).filter((x) => x !== null);
const tonosDe = (nombre) => {
    const p = t.parsearAcordeMusical(nombre);
    const s = new Set(p.intervalos.map((i) => (p.clase + i) % 12));
    if (p.bajo) s.add(ANGLO.indexOf(p.bajo));
    return s;
};

test('las tablas tienen sus tamaños y el D9 vigente es el abierto', () => {
    assert.equal(Object.keys(t.DICCIONARIO_ACORDES_GUITARRA).length, 36);
    assert.equal(Object.keys(t.VOICINGS_ABIERTOS_CURADOS).length, 66);
    assert.equal(Object.keys(t.INTERVALOS_CUALIDADES_ACORDE).length, 32);
    assert.equal(Object.keys(t.PLANTILLAS_MOVILES_ACORDES).length, 25);
    assert.equal(t.CUALIDADES_BIBLIOTECA_ACORDES.length, 21);
    assert.equal(t.FUNCIONES_ARMONICAS.length, 12);
    assert.equal(t.generarCodigoTrastes6(t.VOICINGS_ABIERTOS_CURADOS.D9), '200210');
});

test('cada forma del diccionario, curada y móvil suena solo notas de su acorde', () => {
    // La forma dada de Em6/9 lleva además la séptima (Re) al aire.
    const excepciones = new Set(['Em6/9']);
    const formas = [...Object.entries(t.DICCIONARIO_ACORDES_GUITARRA), ...Object.entries(t.VOICINGS_ABIERTOS_CURADOS)];
    for (const q of Object.keys(t.PLANTILLAS_MOVILES_ACORDES)) {
        for (const r of ANGLO) formas.push([r + q, t.obtenerVoicingCompletoGuitarra(r + q)]);
    }
    for (const [nombre, forma] of formas) {
        if (excepciones.has(nombre)) continue;
        const tonos = tonosDe(nombre);
        const fuera = clasesQueSuenan(forma).filter((c) => !tonos.has(c));
        assert.deepEqual(fuera, [], nombre + ' ' + forma.frets.join(' '));
        assert.ok(clasesQueSuenan(forma).length >= 2, nombre + ' suena al menos dos cuerdas');
    }
});

test('lectura de nombres: raíz latina, barra, bemoles, cualidades escritas de otras formas', () => {
    const casos = [
        ['Solm7', 'Gm7', [0, 3, 7, 10]],
        ['Sol m7', 'Gm7', [0, 3, 7, 10]],
        ['Dom7', 'Cm7', [0, 3, 7, 10]],
        ['Sol#dim', 'G#dim', [0, 3, 6]],
        ['Lam', 'Am', [0, 3, 7]],
        ['Resus4', 'Dsus4', [0, 5, 7]],
        ['Sus4', 'C', [0, 4, 7]],            // sin raíz: Do mayor
        ['', 'C', [0, 4, 7]],
        ['D/F#', 'D/F#', [0, 4, 7]],
        ['C6/9', 'C6/9', [0, 4, 7, 9, 2]],   // 6/9 no es un bajo
        ['Bbmaj7', 'A#maj7', [0, 4, 7, 11]],
        ['CM7', 'Cmaj7', [0, 4, 7, 11]],
        ['Cmin7', 'Cm7', [0, 3, 7, 10]],
        ['Bø', 'Bm7b5', [0, 3, 6, 10]],
        ['Fadd9', 'Fadd9', [0, 4, 7, 2]],    // inglés aunque empiece como "Fa"
        ['Fa', 'F', [0, 4, 7]],
        ['Xyz', 'C', [0, 4, 7]]
    ];
    for (const [nombre, canonico, intervalos] of casos) {
        const p = t.parsearAcordeMusical(nombre);
        assert.equal(p.canonico, canonico, nombre);
        assert.deepEqual(p.intervalos, intervalos, nombre);
    }
});

test('formas de guitarra y su código: curada, diccionario, barra sin curada y plantillas móviles', () => {
    const casos = [
        ['D/F#', '200232'],
        ['A/C#', 'X02220'],                   // sin forma curada: el acorde de arriba
        ['C', 'X32010'],
        ['Bm', 'X24432'],
        ['E7#9', 'X7678X'],
        ['E11', '(12)(12)(12)(13)(12)(12)'],  // Mi: plantilla sobre la 6ª en el traste 12
        ['C#7', 'X46464'],                    // Do#: plantilla sobre la 5ª en el traste 4
        ['F#m7', '242222'],
        ['Xdim', 'X32010'],                  // sin raíz: Do mayor
        [null, 'X32010']
    ];
    for (const [nombre, codigo] of casos) {
        assert.equal(t.generarCodigoTrastes6(t.obtenerVoicingCompletoGuitarra(nombre)), codigo, String(nombre));
    }
    const e11 = t.obtenerVoicingCompletoGuitarra('E11');
    assert.equal(e11.baseFret, 12);
    assert.equal(e11.barre, 12);
    assert.equal(t.generarCodigoTrastes6(null), '000000');
});

test('nombre a mostrar con notación y transposición, y clave del diccionario', () => {
    global.usarNotacionLatinaAcordes = true;
    global.semitonosTransposicionAcordes = 2;
    try {
        assert.equal(t.formatearAcordeSegunConfig('Am7'), 'Sim7');
        assert.equal(t.formatearAcordeSegunConfig('Solm7'), 'Lam7');
        assert.equal(t.formatearAcordeSegunConfig('Bb'), 'Do');
        global.semitonosTransposicionAcordes = -11;
        assert.equal(t.formatearAcordeSegunConfig('C'), 'Do#');
        global.usarNotacionLatinaAcordes = false;
        global.semitonosTransposicionAcordes = 0;
        assert.equal(t.formatearAcordeSegunConfig('Dom7'), 'Cm7');
        assert.equal(t.formatearAcordeSegunConfig('Sus4'), 'Sus4');
        assert.equal(t.formatearAcordeSegunConfig(''), 'C');
    } finally {
        delete global.usarNotacionLatinaAcordes;
        delete global.semitonosTransposicionAcordes;
    }
    const claves = [['Am7', 'Am'], ['Cmaj9', 'C'], ['E5', 'E5'], ['Solm', 'Gm'], ['Ebsus4', 'D#'], ['A5add9', 'A5'], ['Sus4', 'E5']];
    for (const [nombre, clave] of claves) assert.equal(t.obtenerClaveCanonicaAcorde(nombre), clave, nombre);
});

test('grado romano y función en la tonalidad', () => {
    const laMenor = { raiz: 9, menor: true };
    const doMayor = { raiz: 0, menor: false };
    const casos = [
        ['C', doMayor, 'I', 'TONICA'], ['Dm', doMayor, 'ii', 'PREDOM'], ['G7', doMayor, 'V7', 'DOM'],
        ['Fmaj7', doMayor, 'IVΔ7', 'PREDOM'], ['Bm7b5', doMayor, 'vii°', 'DOM'], ['Bdim', doMayor, 'vii°', 'DOM'],
        ['Am', laMenor, 'i', 'TONICA'], ['E7', laMenor, 'V7', 'DOM'], ['F', laMenor, 'bVI', 'PREDOM'],
        ['G', laMenor, 'bVII', 'DOM'], ['Bb', laMenor, 'bII', 'PREDOM']
    ];
    for (const [acorde, tono, numeral, tipo] of casos) {
        const g = t.analizarGradoRomanoYFuncion(acorde, tono);
        assert.equal(g.numeral, numeral, acorde);
        assert.equal(g.tipo, tipo, acorde);
    }
    assert.equal(t.analizarGradoRomanoYFuncion('G', doMayor).color, '#FF1A53');
    assert.equal(t.analizarGradoRomanoYFuncion('C', null), null);
});

test('conducción de voces: distancia, pivotes e inversión sugerida', () => {
    const cAm = t.calcularVoiceLeadingYPivote('C', 'Am');
    assert.equal(cAm.distancia, 5);   // 5ª 3→0, 4ª 2→2, 3ª 0→2, 2ª 1→1, 1ª 0→0
    assert.deepEqual(cAm.pivotes.map((p) => p.split(' D')[0]), ['4ªc T2', '2ªc T1']);
    assert.equal(cAm.inversion, '2ª Inversión');   // sube 9 semitonos
    assert.equal(t.calcularVoiceLeadingYPivote('C', 'G').inversion, '1ª Inversión');
    assert.equal(t.calcularVoiceLeadingYPivote('C', 'D').inversion, 'Pos. Fundamental');
    assert.equal(t.calcularVoiceLeadingYPivote('C', 'C'), null);
    assert.equal(t.calcularVoiceLeadingYPivote('C', ''), null);
});

test('rugosidad: una nota es pura, la quinta más consonante que la tríada, los límites y las etiquetas', () => {
    assert.deepEqual(t.calcularConsonanciaPlompLeveltJs({ frets: [-1, -1, -1, -1, -1, 0] }), { puntaje: 100, etiqueta: 'Pura' });
    const quinta = t.calcularConsonanciaPlompLeveltJs('E5');
    const triada = t.calcularConsonanciaPlompLeveltJs('E');
    assert.ok(quinta.puntaje > triada.puntaje, quinta.puntaje + ' > ' + triada.puntaje);
    // Un acorde extendido se mide con su forma básica.
    assert.deepEqual(t.calcularConsonanciaPlompLeveltJs('Em9'), t.calcularConsonanciaPlompLeveltJs('Em'));
    // Dos cuerdas a un semitono raspan más que dos a una octava.
    const semitono = t.calcularConsonanciaPlompLeveltJs({ frets: [-1, -1, -1, -1, 6, 0] }).puntaje;
    const octava = t.calcularConsonanciaPlompLeveltJs({ frets: [0, -1, 2, -1, -1, -1] }).puntaje;
    assert.ok(semitono < octava, semitono + ' < ' + octava);
    for (const nombre of Object.keys(t.DICCIONARIO_ACORDES_GUITARRA)) {
        const r = t.calcularConsonanciaPlompLeveltJs(nombre);
        assert.ok(r.puntaje >= 5 && r.puntaje <= 100, nombre);
        assert.equal(Math.round(r.puntaje * 10) / 10, r.puntaje);
        const esperada = r.puntaje >= 90 ? 'Pura / Perfecta' : r.puntaje >= 75 ? 'Consonancia Dulce'
            : r.puntaje >= 55 ? 'Tensión Moderada' : 'Disonancia / Rugosa';
        assert.equal(r.etiqueta, esperada, nombre);
    }
});

test('tonalidad de la canción: del texto de la pista (movido por la transposición) o del primer acorde', () => {
    const casos = [
        ['A minor', 0, false, { raiz: 9, menor: true, etiqueta: 'A Menor' }],
        ['E Major', 0, false, { raiz: 4, menor: false, etiqueta: 'E Mayor' }],
        ['e mayor', 0, false, { raiz: 4, menor: false, etiqueta: 'E Mayor' }],
        ['Em', 0, false, { raiz: 4, menor: true, etiqueta: 'E Menor' }],
        ['Bb min', 2, false, { raiz: 0, menor: true, etiqueta: 'C Menor' }],
        ['F# menor', 0, true, { raiz: 6, menor: true, etiqueta: 'Fa# Menor' }]
    ];
    try {
        global.pistaActivaGlobal = null;
        for (const [texto, semis, latina, esperada] of casos) {
            global.tonalidadPistaActual = texto;
            global.semitonosTransposicionAcordes = semis;
            global.usarNotacionLatinaAcordes = latina;
            assert.deepEqual(t.detectarTonalidadActivaCancionMusico([]), esperada, texto);
        }
        global.tonalidadPistaActual = null;
        global.semitonosTransposicionAcordes = 0;
        global.usarNotacionLatinaAcordes = false;
        assert.deepEqual(t.detectarTonalidadActivaCancionMusico([{ t: 0, c: 'Dm7' }, { t: 2, c: 'G' }]),
            { raiz: 2, menor: true, etiqueta: 'D Menor' });
        assert.deepEqual(t.detectarTonalidadActivaCancionMusico(['Cmaj7']), { raiz: 0, menor: false, etiqueta: 'C Mayor' });
        assert.equal(t.detectarTonalidadActivaCancionMusico([]), null);
    } finally {
        for (const k of ['pistaActivaGlobal', 'tonalidadPistaActual', 'semitonosTransposicionAcordes', 'usarNotacionLatinaAcordes']) delete global[k];
    }
});

test('diagramas por instrumento: guitarra con pivotes, piano, ukelele y bajo; nada de marcado de fuera', () => {
    const guitarra = t.generarDiagramaGuitarraSvg('C', 108, 122, [1]);
    assert.match(guitarra, /viewBox="0 0 108 122"/);
    assert.match(guitarra, />X32010</);
    assert.equal((guitarra.match(/fill="#0284C7" stroke="#00E5FF"/g) || []).length, 1);   // la 5ª cuerda es pivote
    assert.match(t.generarDiagramaGuitarraSvg('E11'), />12</);                              // traste base a la izquierda
    const ajeno = '<img src=x onerror=alert(1)>';
    assert.doesNotMatch(t.generarDiagramaGuitarraSvg(ajeno), /<img/);
    assert.equal(t.escaparXml('<a href="x">&\'</a>'), '&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;');
    try {
        t.fijarInstrumento('piano');
        const piano = t.generarDiagramaGuitarraSvg('Am7');
        assert.match(piano, /viewBox="0 0 112 110"/);
        assert.match(piano, />A - C - E - G</);
        assert.equal((piano.match(/#FF1A53/g) || []).length, 1);        // la raíz solo en la octava de abajo
        assert.equal((piano.match(/fill="#38BDF8"/g) || []).length, 7); // C E G en dos octavas y el La de arriba
        t.fijarInstrumento('ukelele');
        assert.match(t.generarDiagramaGuitarraSvg('C'), />UKE: 0003</);
        assert.match(t.generarDiagramaGuitarraSvg('G'), />UKE: 0232</);
        t.fijarInstrumento('bajo');
        const bajo = t.generarDiagramaGuitarraSvg('A');
        assert.match(bajo, />BAJO 4C \(R-3-5\)</);
        assert.equal((bajo.match(/>R</g) || []).length, 2);             // La en la 6ª (traste 5) y en la 4ª (traste 7)
    } finally {
        t.fijarInstrumento('guitarra');
    }
});
