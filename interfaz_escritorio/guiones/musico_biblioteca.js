// Suite del músico: el atlas de acordes (12 raíces × 21 cualidades) con su guía
// de acordes complejos, la biblioteca de escalas con sus posiciones en el mástil,
// y los reproductores de la progresión de la canción y de la escala elegida.
//
// Los textos de fuera (nombres de acordes, búsquedas) entran al documento con
// textContent; los diagramas son texto SVG con los nombres escapados.

var raizSeleccionadaBibAcordes = 'TODAS';
var raizSeleccionadaEscalas = 'C';
var mostrarNotasEnEscala = false;
var vistaActualAcordes = 'atlas';
var filtroCategoriaGuiaActual = 'TODAS';
var progresionTimerId = null;
var progresionIdxActual = 0;

var FAMILIAS_ATLAS_ACORDES = ['TODAS', 'BASICOS', 'SEPTIMAS', 'SEXTAS_NOVENAS', 'SUS_ALT'];
var TEXTO_ATLAS_VACIO = 'No se encontraron acordes con ese filtro.';

// --- Guía de acordes complejos ---

var CATEGORIAS_GUIA_ACORDES = [
    { clave: 'blues_rock', label: 'Blues & Rock' },
    { clave: 'jazz_bossa', label: 'Jazz & Bossa Nova' },
    { clave: 'menores_modales', label: 'Menores Modales' },
    { clave: 'sus_add', label: 'Suspendidos & Add' },
    { clave: 'slash_chords', label: 'Bajo Cambiado (Slash)' }
];

function entradaGuia(nombre, titulo, categoria, formula, notas, composicion, utilizacion, tip, generos) {
    const cat = CATEGORIAS_GUIA_ACORDES.find((c) => c.clave === categoria);
    return { nombre, titulo, categoria, categoriaLabel: cat ? cat.label : categoria, formula, notas,
        composicion, utilizacion, tip, generos };
}

var CATALOGO_ACORDES_COMPLEJOS = [
    entradaGuia('E7#9', 'El acorde del blues eléctrico', 'blues_rock', '1 - 3 - 5 - b7 - #9', 'E - G# - B - D - G',
        'Un séptimo de dominante al que se suma la novena aumentada: suenan a la vez la tercera mayor (G#) y la menor (G), y ese choque es todo su carácter.',
        'Vamp de un solo acorde en riffs de funk y de rock, y como I7 de un blues cuando se quiere un color áspero y sucio.',
        'Raíz en la quinta cuerda, séptimo traste, con el dedo 2; apaga la sexta y la primera con el costado de los dedos y deja el #9 arriba, en la segunda.',
        ['Rock', 'Funk', 'Blues']),
    entradaGuia('D9', 'Dominante con novena', 'blues_rock', '1 - 3 - 5 - b7 - 9', 'D - F# - A - C - E',
        'Séptimo de dominante con la novena mayor encima; la novena suaviza la tensión del tritono sin quitarle el empuje hacia la tónica.',
        'Acorde de reposo en el funk y el soul, y sustituto del V7 cuando la melodía pasa por la novena.',
        'En esta forma abierta el F# del bajo en la sexta cuerda pone la tercera abajo; no rasguees fuerte para que no se empaste.',
        ['Funk', 'Soul', 'R&B']),
    entradaGuia('G13', 'Trecena de dominante', 'blues_rock', '1 - 3 - 5 - b7 - 9 - 13', 'G - B - D - F - A - E',
        'Un séptimo de dominante con la trecena (la sexta una octava arriba); en guitarra se omiten la quinta y la oncena para no chocar con la tercera.',
        'Cierre de frases de blues y swing, y V del turnaround: la trecena baja por grado a la quinta del acorde de llegada.',
        'Raíz en la sexta cuerda, apaga la quinta con la yema del dedo 1 y deja la trecena arriba, en la segunda cuerda.',
        ['Blues', 'Swing', 'Jazz']),
    entradaGuia('E7b9', 'Dominante con novena menor', 'blues_rock', '1 - 3 - 5 - b7 - b9', 'E - G# - B - D - F',
        'Séptimo de dominante con la novena bajada medio tono: encima de la tercera forma un acorde disminuido, de ahí su sonido oscuro.',
        'V7 que resuelve a una tónica menor (E7b9 → Am), típico del flamenco, del tango y del jazz menor.',
        'La novena menor (F) va en la primera cuerda, primer traste; al llegar a la tónica bájala a E al aire.',
        ['Flamenco', 'Tango', 'Jazz']),
    entradaGuia('Cmaj9', 'Mayor con séptima y novena', 'jazz_bossa', '1 - 3 - 5 - 7 - 9', 'C - E - G - B - D',
        'Mayor con séptima mayor más la novena: un acorde de tónica quieto y luminoso, sin ninguna tensión que pida resolver.',
        'Tónica final en bossa nova, neo-soul y baladas de jazz; también como IVmaj9 en progresiones modales.',
        'Forma cerrada desde la quinta cuerda: apaga la sexta y la primera para que la novena no se pierda entre los agudos.',
        ['Bossa Nova', 'Neo-Soul', 'Jazz']),
    entradaGuia('C6/9', 'Sexta y novena', 'jazz_bossa', '1 - 3 - 5 - 6 - 9', 'C - E - G - A - D',
        'Tríada mayor con sexta y novena añadidas y sin séptima: una estructura de cuartas que suena abierta y estable.',
        'Acorde final clásico del jazz y de la bossa, y reemplazo de la tónica mayor cuando la melodía toca la sexta.',
        'Con el dedo 3 haz una pequeña cejilla en las cuerdas 2 y 1; la forma se mueve entera por el mástil.',
        ['Jazz', 'Bossa Nova', 'MPB']),
    entradaGuia('Cmaj7#11', 'Mayor lidio', 'jazz_bossa', '1 - 3 - 5 - 7 - #11', 'C - E - G - B - F#',
        'Mayor con séptima mayor y la oncena aumentada, la nota propia del modo lidio; el #11 evita el choque de la cuarta justa con la tercera.',
        'Color de bandas sonoras y de jazz modal, como IV de una tonalidad mayor o como tónica lidia suspendida en el aire.',
        'Deja abiertas la cuarta y la tercera cuerdas; el F# de la primera cuerda es el que da la magia, que se oiga.',
        ['Jazz Modal', 'Cine', 'Ambient']),
    entradaGuia('Am9', 'Menor con novena', 'menores_modales', '1 - b3 - 5 - b7 - 9', 'A - C - E - G - B',
        'Menor séptima con la novena mayor: la novena abre el acorde y lo hace más suave que un menor séptima pelado.',
        'Tónica menor del soul y del neo-soul, y ii9 en un ii-V-I; cabe en el modo dórico y en el eólico.',
        'Forma abierta con las dos primeras cuerdas al aire: deja sonar el Mi y el Si para que se oiga la novena.',
        ['Neo-Soul', 'R&B', 'Jazz']),
    entradaGuia('Dm11', 'Menor con oncena', 'menores_modales', '1 - b3 - 5 - b7 - 9 - 11', 'D - F - A - C - E - G',
        'Acorde menor apilado en terceras hasta la oncena; la cuarta sobre la tercera menor no choca, por eso suena amplio y quieto.',
        'Vamp de dórico en jazz modal y fusión; sustituye al ii7 cuando se quiere un color más suspendido.',
        'Con cuatro cuerdas basta: la cuarta y la tercera al aire y una pequeña cejilla del dedo 1 en el primer traste de las dos primeras.',
        ['Jazz Modal', 'Fusión', 'Funk']),
    entradaGuia('Bm7b5', 'Semidisminuido', 'menores_modales', '1 - b3 - b5 - b7', 'B - D - F - A',
        'Tríada disminuida con séptima menor: el séptimo grado de la escala mayor y el segundo de la menor.',
        'iiø7 de un ii-V-i menor (Bm7b5 → E7 → Am), en boleros, jazz y canción latinoamericana.',
        'Raíz en la quinta cuerda, segundo traste; apaga la sexta y la primera para que suenen solo las cuatro notas.',
        ['Bolero', 'Jazz', 'Bossa Nova']),
    entradaGuia('Em(maj7)', 'Menor con séptima mayor', 'menores_modales', '1 - b3 - 5 - 7', 'E - G - B - D#',
        'Tríada menor con la séptima mayor de la menor armónica: una tensión dramática que pide movimiento.',
        'Línea cromática descendente sobre un acorde menor (Em → Em(maj7) → Em7 → Em6), música de cine y de suspenso.',
        'Desde el Em abierto solo baja un traste el dedo de la cuarta cuerda: el D# es la nota que brilla.',
        ['Cine', 'Bolero', 'Jazz']),
    entradaGuia('Cadd9', 'Mayor con novena añadida', 'sus_add', '1 - 3 - 5 - 9', 'C - E - G - D',
        'Tríada mayor con la novena y sin la séptima: conserva la tercera (a diferencia del sus2) y suma un brillo abierto.',
        'Clásico del pop y del rock acústico, alternado con G y Em7 manteniendo fijos los dos dedos de arriba.',
        'La novena (D) en el tercer traste de la segunda cuerda queda fija al pasar a G o a Em7: solo se mueven los dedos de los bajos.',
        ['Pop', 'Rock Acústico', 'Folk']),
    entradaGuia('Dsus4', 'Cuarta suspendida', 'sus_add', '1 - 4 - 5', 'D - G - A',
        'La tercera se cambia por la cuarta justa: sin tercera no es mayor ni menor, y la cuarta pide bajar a la tercera.',
        'Adorno del D mayor (D → Dsus4 → D) en rasgueos de folk y de rock, y acorde de espera antes de una resolución.',
        'Desde el D abierto añade el meñique en el tercer traste de la primera cuerda y suéltalo para volver al D.',
        ['Folk', 'Rock', 'Pop']),
    entradaGuia('A7sus4', 'Dominante suspendido', 'sus_add', '1 - 4 - 5 - b7', 'A - D - E - G',
        'Séptimo de dominante con la cuarta en lugar de la tercera: la función de dominante sin el tritono, más flotante.',
        'V7sus4 antes del V7 en cadencias de gospel y de pop, y acorde modal en el jazz de los años sesenta.',
        'Desde el A7 abierto pon el dedo 4 en el tercer traste de la segunda cuerda; al quitarlo vuelve la tercera.',
        ['Gospel', 'Pop', 'Jazz']),
    entradaGuia('D/F#', 'Mayor en primera inversión', 'slash_chords', '3 (bajo) - 1 - 5', 'F# - D - A',
        'Re mayor con su tercera en el bajo: las mismas notas del acorde, con el F# como la nota más grave.',
        'Bajo de paso entre G y Em (G → D/F# → Em), la línea de bajo descendente más usada del pop y del folk.',
        'El pulgar por encima del mástil toma el F# de la sexta cuerda; la quinta suena al aire (A, la quinta del acorde).',
        ['Pop', 'Folk', 'Balada']),
    entradaGuia('F/G', 'Tríada sobre el bajo del dominante', 'slash_chords', '1 (G) + b7 - 9 - 11', 'G - F - A - C',
        'La tríada de F sobre el bajo G: respecto de G son la séptima, la novena y la oncena, un dominante suspendido sin tercera.',
        'Sustituye al G7 al final de una frase de gospel, soul o pop y resuelve a C con suavidad.',
        'El bajo G va en la sexta cuerda, tercer traste; apaga la quinta y forma el F en las cuatro cuerdas de arriba.',
        ['Gospel', 'Soul', 'Pop'])
];

var TEORIA_GUIA_ACORDES = [
    { titulo: 'Extensiones (9, 11, 13)', texto: 'Se apilan terceras por encima de la séptima; cuanto más alta la extensión, más color y menos peso tiene la quinta, que suele omitirse.' },
    { titulo: 'Alteraciones (b9, #9, #11)', texto: 'Una extensión movida medio tono agrega tensión dirigida: en un dominante empuja con más fuerza hacia la tónica.' },
    { titulo: 'Sus, add y bajos cambiados', texto: 'Quitar o reemplazar la tercera vuelve ambiguo al acorde; un bajo distinto de la raíz dibuja una línea melódica bajo la armonía.' }
];

// --- Escalas ---

function escala(numero, titulo, formula, semitonos, grados) {
    return { titulo: numero + '. ' + titulo, formula, semitonos, grados };
}

var CATALOGO_ESCALAS_GUITARRA = {
    pentatonica_mayor: escala('I', 'ESCALA PENTATÓNICA MAYOR', 'T - T - 1½T - T - 1½T', [0, 2, 4, 7, 9], ['1', '2', '3', '5', '6']),
    pentatonica_menor: escala('II', 'ESCALA PENTATÓNICA MENOR', '1½T - T - T - 1½T - T', [0, 3, 5, 7, 10], ['1', 'b3', '4', '5', 'b7']),
    blues: escala('III', 'ESCALA DE BLUES', '1½T - T - S - S - 1½T - T', [0, 3, 5, 6, 7, 10], ['1', 'b3', '4', '#4', '5', 'b7']),
    mayor_jonica: escala('IV', 'ESCALA MAYOR (JÓNICA)', 'T - T - S - T - T - T - S', [0, 2, 4, 5, 7, 9, 11], ['1', '2', '3', '4', '5', '6', '7']),
    menor_eolica: escala('V', 'MENOR NATURAL (EÓLICA)', 'T - S - T - T - S - T - T', [0, 2, 3, 5, 7, 8, 10], ['1', '2', 'b3', '4', '5', 'b6', 'b7']),
    menor_armonica: escala('VI', 'MENOR ARMÓNICA', 'T - S - T - T - S - 1½T - S', [0, 2, 3, 5, 7, 8, 11], ['1', '2', 'b3', '4', '5', 'b6', '7']),
    menor_melodica: escala('VII', 'MENOR MELÓDICA', 'T - S - T - T - T - T - S', [0, 2, 3, 5, 7, 9, 11], ['1', '2', 'b3', '4', '5', '6', '7']),
    dorica: escala('VIII', 'MODO DÓRICO', 'T - S - T - T - T - S - T', [0, 2, 3, 5, 7, 9, 10], ['1', '2', 'b3', '4', '5', '6', 'b7']),
    frigia: escala('IX', 'MODO FRIGIO', 'S - T - T - T - S - T - T', [0, 1, 3, 5, 7, 8, 10], ['1', 'b2', 'b3', '4', '5', 'b6', 'b7']),
    frigia_dominante: escala('X', 'FRIGIO DOMINANTE', 'S - 1½T - S - T - S - T - T', [0, 1, 4, 5, 7, 8, 10], ['1', 'b2', '3', '4', '5', 'b6', 'b7']),
    lidia: escala('XI', 'MODO LIDIO', 'T - T - T - S - T - T - S', [0, 2, 4, 6, 7, 9, 11], ['1', '2', '3', '#4', '5', '6', '7']),
    mixolidia: escala('XII', 'MODO MIXOLIDIO', 'T - T - S - T - T - S - T', [0, 2, 4, 5, 7, 9, 10], ['1', '2', '3', '4', '5', '6', 'b7']),
    locria: escala('XIII', 'MODO LOCRIO', 'S - T - T - S - T - T - T', [0, 1, 3, 5, 6, 8, 10], ['1', 'b2', 'b3', '4', 'b5', 'b6', 'b7']),
    disminuida: escala('XIV', 'ESCALA DISMINUIDA (TONO-SEMITONO)', 'T - S - T - S - T - S - T - S', [0, 2, 3, 5, 6, 8, 9, 11], ['1', '2', 'b3', '4', 'b5', 'b6', '6', '7'])
};

// Las cuerdas al aire de la guitarra, de la 1ª (Mi agudo) a la 6ª (Mi grave).
var CUERDAS_AL_AIRE_ESCALA = [4, 11, 7, 2, 9, 4];

// Las cajas de posiciones de una raíz (0 = C … 11 = B): {titulo, desde, hasta, cejuela}.
function posicionesEscalaGuitarra(raiz) {
    const r = ((Number(raiz) % 12) + 12) % 12;
    const p = (r - 7 + 12) % 12 || 1;
    return [
        { titulo: '4ª Posición (Abierta / CAGED)', desde: 1, hasta: 5, cejuela: true },
        { titulo: '5ª Posición', desde: 2, hasta: 6, cejuela: false },
        { titulo: '1ª Posición (Fundamental)', desde: p, hasta: p + 4, cejuela: false },
        { titulo: '2ª Posición', desde: p + 2, hasta: p + 6, cejuela: false },
        { titulo: '3ª Posición', desde: 9, hasta: 13, cejuela: false },
        { titulo: '4ª Posición (Octava Alta)', desde: 12, hasta: 16, cejuela: false }
    ];
}

// Las notas de la escala entre los trastes `desde` y `hasta` (y las cuerdas al
// aire con `alAire`): {cuerda (0 = 1ª), traste, clase, grado, esRaiz}.
function notasEscalaEnMastil(raiz, clave, desde, hasta, alAire) {
    const esc = CATALOGO_ESCALAS_GUITARRA[clave] || CATALOGO_ESCALAS_GUITARRA.pentatonica_menor;
    const r = ((Number(raiz) % 12) + 12) % 12;
    const notas = [];
    CUERDAS_AL_AIRE_ESCALA.forEach((abierta, cuerda) => {
        for (let traste = alAire ? 0 : desde; traste <= hasta; traste++) {
            if (traste > 0 && traste < desde) continue;
            const clase = (abierta + traste) % 12;
            const k = esc.semitonos.indexOf((clase - r + 12) % 12);
            if (k < 0) continue;
            notas.push({ cuerda, traste, clase, grado: esc.grados[k], esRaiz: clase === r });
        }
    });
    return notas;
}

function nombreNotaBib(clase, latina) {
    return (latina ? NOTAS_LATIN_LIST : NOTAS_ANGLO_LIST)[((clase % 12) + 12) % 12];
}

function notacionLatinaActiva() {
    return typeof usarNotacionLatinaAcordes !== 'undefined' && !!usarNotacionLatinaAcordes;
}

// El mástil de una escala entre dos trastes, en texto SVG: cuerdas de la 1ª
// (arriba) a la 6ª, trastes, incrustaciones, números de traste y un círculo en
// cada nota de la escala con su grado (o su nombre), la raíz en rojo.
function generarSvgMastilEscala(raiz, clave, desde, hasta, opciones) {
    const o = opciones || {};
    const ancho = o.ancho || 940;
    const alto = o.alto || 175;
    const cejuela = !!o.cejuela;
    const conNotas = !!o.notas;
    const latina = o.latina === undefined ? notacionLatinaActiva() : !!o.latina;
    const mIzq = cejuela ? 52 : 18;
    const mDer = 12;
    const arriba = 16;
    const abajo = 26;
    const n = hasta - desde + 1;
    const fw = (ancho - mIzq - mDer) / n;
    const sg = (alto - arriba - abajo) / 5;
    const yCuerda = (c) => arriba + c * sg;
    const xTraste = (t) => mIzq + (t - desde + 0.5) * fw;
    let s = '<svg xmlns="http://www.w3.org/2000/svg" width="' + ancho + '" height="' + alto + '" viewBox="0 0 ' + ancho + ' ' + alto + '">';
    s += '<rect x="' + mIzq + '" y="' + (arriba - 6) + '" width="' + (ancho - mIzq - mDer) + '" height="' + (5 * sg + 12) + '" rx="4" fill="#1A120E"/>';
    const incrustaciones = [3, 5, 7, 9, 15, 17];
    const medio = arriba + 2.5 * sg;
    for (let t = desde; t <= hasta; t++) {
        if (incrustaciones.includes(t)) {
            s += '<circle cx="' + xTraste(t) + '" cy="' + medio + '" r="4" fill="#3F3A36"/>';
        } else if (t === 12) {
            s += '<circle cx="' + xTraste(t) + '" cy="' + (arriba + 1.5 * sg) + '" r="4" fill="#3F3A36"/>';
            s += '<circle cx="' + xTraste(t) + '" cy="' + (arriba + 3.5 * sg) + '" r="4" fill="#3F3A36"/>';
        }
        if (incrustaciones.includes(t) || t === 12 || t === desde || t === hasta) {
            s += '<text x="' + xTraste(t) + '" y="' + (alto - 8) + '" font-size="11" fill="#94A3B8" text-anchor="middle">' + t + '</text>';
        }
    }
    for (let k = 0; k <= n; k++) {
        const x = mIzq + k * fw;
        if (k === 0 && cejuela) s += '<rect x="' + (x - 2) + '" y="' + (arriba - 6) + '" width="5" height="' + (5 * sg + 12) + '" fill="#E2E8F0"/>';
        else s += '<line x1="' + x + '" y1="' + (arriba - 6) + '" x2="' + x + '" y2="' + (arriba + 5 * sg + 6) + '" stroke="#8B8F98" stroke-width="1.4"/>';
    }
    for (let c = 0; c < 6; c++) {
        s += '<line x1="' + mIzq + '" y1="' + yCuerda(c) + '" x2="' + (ancho - mDer) + '" y2="' + yCuerda(c) + '" stroke="#CBD5E1" stroke-opacity="0.75" stroke-width="' + (0.8 + c * 0.3) + '"/>';
        if (cejuela) {
            s += '<text x="9" y="' + (yCuerda(c) + 4) + '" font-size="11" font-weight="700" fill="#94A3B8">' +
                escaparXml(nombreNotaBib(CUERDAS_AL_AIRE_ESCALA[c], latina)) + '</text>';
        }
    }
    const r = Math.max(5, Math.min(11, fw * 0.36, sg * 0.46));
    for (const nota of notasEscalaEnMastil(raiz, clave, desde, hasta, cejuela)) {
        const x = nota.traste === 0 ? mIzq - 14 : xTraste(nota.traste);
        const y = yCuerda(nota.cuerda);
        const etiqueta = conNotas ? nombreNotaBib(nota.clase, latina) : nota.grado;
        s += '<circle cx="' + x + '" cy="' + y + '" r="' + r + '" fill="' + (nota.esRaiz ? '#DC2626' : '#E2E8F0') + '"' +
            (nota.traste === 0 ? ' fill-opacity="0.85"' : '') + '/>';
        s += '<text x="' + x + '" y="' + (y + r * 0.36) + '" font-size="' + Math.max(7, Math.min(10, r * (etiqueta.length > 2 ? 0.8 : 0.95))) +
            '" font-weight="800" fill="' + (nota.esRaiz ? '#FFFFFF' : '#0F172A') + '" text-anchor="middle">' + escaparXml(etiqueta) + '</text>';
    }
    return s + '</svg>';
}

// --- Atlas de acordes ---

// Los grupos del atlas para una raíz ('TODAS' o 'C' … 'B'), una familia y una
// búsqueda: [{raiz, tarjetas: [{nombre, visible, label}]}], sin grupos vacíos.
function filtrarAtlasAcordes(raiz, familia, busqueda, latina) {
    const raices = raiz === 'TODAS' || !NOTAS_ANGLO_LIST.includes(raiz) ? NOTAS_ANGLO_LIST : [raiz];
    const q = String(busqueda || '').trim().toLowerCase();
    const cualidades = CUALIDADES_BIBLIOTECA_ACORDES.filter((c) => !familia || familia === 'TODAS' || c.familia === familia);
    const grupos = [];
    for (const r of raices) {
        const tarjetas = [];
        for (const c of cualidades) {
            const nombre = r + c.sufijo;
            const visible = nombreEnNotacion(nombre, latina);
            if (q && !nombre.toLowerCase().includes(q) && !visible.toLowerCase().includes(q) && !c.label.toLowerCase().includes(q)) continue;
            tarjetas.push({ nombre, visible, label: c.label });
        }
        if (tarjetas.length) grupos.push({ raiz: r, tarjetas });
    }
    return grupos;
}

function botonBib(clase, texto, accion) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = clase;
    b.textContent = texto;
    if (accion) b.addEventListener('click', accion);
    return b;
}

function divBib(clase, texto) {
    const d = document.createElement('div');
    if (clase) d.className = clase;
    if (texto !== undefined && texto !== null) d.textContent = String(texto);
    return d;
}

// Un diagrama (texto SVG hecho por la suite, con los nombres escapados) en una caja.
function cajaDiagramaBib(clase, svg) {
    const d = divBib(clase);
    d.innerHTML = svg;
    return d;
}

// En una barra de raíces que se desliza (teléfono), lleva la raíz elegida a la vista.
function centrarChipActivo(barra) {
    const chip = barra.querySelector('.musico-chip-nota.activo');
    if (!chip || barra.scrollWidth <= barra.clientWidth) return;
    const rb = barra.getBoundingClientRect();
    const rc = chip.getBoundingClientRect();
    barra.scrollLeft += rc.left - rb.left - (barra.clientWidth - rc.width) / 2;
}

function inicializarBarraRaicesAcordes() {
    const barra = elementoPorId('bar-raices-acordes');
    if (!barra) return;
    barra.textContent = '';
    const latina = notacionLatinaActiva();
    const chip = (valor, texto) => {
        const b = botonBib('musico-chip-nota' + (raizSeleccionadaBibAcordes === valor ? ' activo' : ''), texto,
            () => seleccionarRaizBibAcordes(valor));
        b.dataset.raiz = valor;
        barra.appendChild(b);
    };
    chip('TODAS', 'Todas (12)');
    NOTAS_ANGLO_LIST.forEach((r, i) => chip(r, nombreNotaBib(i, latina)));
    centrarChipActivo(barra);
}

function seleccionarRaizBibAcordes(raiz) {
    raizSeleccionadaBibAcordes = raiz === 'TODAS' || NOTAS_ANGLO_LIST.includes(raiz) ? raiz : 'TODAS';
    renderizarBibliotecaCompletaAcordes();
}

function valorCampoBib(id, porDefecto) {
    const el = elementoPorId(id);
    return el && typeof el.value === 'string' ? el.value : porDefecto;
}

// El atlas con los filtros del cajón, agrupado por tonalidad.
function renderizarBibliotecaCompletaAcordes() {
    const cuerpo = elementoPorId('body-biblioteca-acordes');
    if (!cuerpo) return;
    inicializarBarraRaicesAcordes();
    if (vistaActualAcordes === 'guia') renderizarGuiaAcordesComplejos();
    const latina = notacionLatinaActiva();
    const grupos = filtrarAtlasAcordes(raizSeleccionadaBibAcordes, valorCampoBib('select-familia-acordes', 'TODAS'),
        valorCampoBib('input-buscar-acorde-bib', ''), latina);
    cuerpo.textContent = '';
    const banner = divBib('atlas-banner-guia');
    banner.appendChild(divBib('atlas-banner-texto', '¿Acordes de jazz, blues o con bajo cambiado? La guía explica cómo se arman y cuándo usarlos.'));
    banner.appendChild(botonBib('atlas-banner-btn', '📘 Abrir Guía de Acordes Complejos', () => conmutarVistaAcordes('guia')));
    cuerpo.appendChild(banner);
    if (grupos.length === 0) {
        cuerpo.appendChild(divBib('atlas-vacio', TEXTO_ATLAS_VACIO));
        return;
    }
    for (const g of grupos) {
        const grupo = divBib('atlas-grupo');
        const clase = NOTAS_ANGLO_LIST.indexOf(g.raiz);
        grupo.appendChild(divBib('atlas-grupo-titulo', 'TONALIDAD ' + nombreNotaBib(clase, latina) + ' (' + g.raiz + ')'));
        const rejilla = divBib('atlas-rejilla');
        for (const t of g.tarjetas) {
            const tarjeta = divBib('atlas-tarjeta');
            tarjeta.dataset.chord = t.nombre;
            tarjeta.title = t.visible + ' — ' + t.label;
            tarjeta.appendChild(divBib('atlas-tarjeta-nombre', t.visible));
            tarjeta.appendChild(divBib('atlas-tarjeta-label', t.label));
            tarjeta.appendChild(cajaDiagramaBib('atlas-tarjeta-diagrama', generarDiagramaGuitarraSvg(t.nombre, 102, 118)));
            tarjeta.addEventListener('click', () => accionClicAcordeBiblioteca(t.nombre));
            rejilla.appendChild(tarjeta);
        }
        grupo.appendChild(rejilla);
        cuerpo.appendChild(grupo);
    }
}

// Un acorde elegido en el atlas o en la guía: suena, entra en el editor como
// "[nombre]" donde está el cursor (al final si el cursor está al principio) y avisa.
function accionClicAcordeBiblioteca(nombre) {
    const ingles = String(nombre == null ? '' : nombre);
    const visible = nombreEnNotacion(ingles);
    rasguearAcordeAudio(ingles);
    const area = elementoPorId('editor-textarea-contenido');
    if (area) {
        const texto = area.value || '';
        const pos = typeof area.selectionStart === 'number' && area.selectionStart > 0 ? area.selectionStart : texto.length;
        const ficha = '[' + visible + ']';
        area.value = texto.slice(0, pos) + ficha + texto.slice(pos);
        try { area.setSelectionRange(pos + ficha.length, pos + ficha.length); } catch (e) { /* sin selección */ }
        area.dispatchEvent(new Event('input', { bubbles: true }));
    }
    llamarSiExiste('mostrarNotificacionToast', '🎸 Acorde ' + visible + ' reproducido');
}

function conmutarVistaAcordes(vista) {
    vistaActualAcordes = vista === 'guia' ? 'guia' : 'atlas';
    const guia = vistaActualAcordes === 'guia';
    const poner = (id, visible, modo) => { const el = elementoPorId(id); if (el) el.style.display = visible ? modo : 'none'; };
    poner('controles-atlas-acordes', !guia, 'flex');
    poner('body-biblioteca-acordes', !guia, 'block');
    poner('body-guia-acordes-complejos', guia, 'block');
    const ta = elementoPorId('tab-acordes-atlas');
    const tg = elementoPorId('tab-acordes-guia');
    if (ta) ta.classList.toggle('activo', !guia);
    if (tg) tg.classList.toggle('activo', guia);
    if (guia) renderizarGuiaAcordesComplejos();
    else renderizarBibliotecaCompletaAcordes();
}

function filtrarGuiaAcordes(categoria) {
    filtroCategoriaGuiaActual = CATEGORIAS_GUIA_ACORDES.some((c) => c.clave === categoria) ? categoria : 'TODAS';
    renderizarGuiaAcordesComplejos();
}

function renderizarGuiaAcordesComplejos() {
    const cuerpo = elementoPorId('body-guia-acordes-complejos');
    if (!cuerpo) return;
    cuerpo.textContent = '';
    const heroe = divBib('guia-heroe');
    heroe.appendChild(divBib('guia-heroe-titulo', 'GUÍA MAGISTRAL: COMPOSICIÓN & UTILIZACIÓN DE ACORDES COMPLEJOS'));
    heroe.appendChild(divBib('guia-heroe-texto', 'Dieciséis acordes de color, cómo se construyen, dónde suenan y cómo se digitan. Escúchalos o insértalos en la hoja del editor.'));
    cuerpo.appendChild(heroe);
    const teoria = divBib('guia-teoria');
    for (const t of TEORIA_GUIA_ACORDES) {
        const c = divBib('guia-teoria-tarjeta');
        c.appendChild(divBib('guia-teoria-titulo', t.titulo));
        c.appendChild(divBib('guia-teoria-texto', t.texto));
        teoria.appendChild(c);
    }
    cuerpo.appendChild(teoria);
    const filtros = divBib('guia-filtros');
    const filtro = (clave, texto) => {
        const b = botonBib('guia-filtro-btn' + (filtroCategoriaGuiaActual === clave ? ' activo' : ''), texto, () => filtrarGuiaAcordes(clave));
        b.dataset.categoria = clave;
        filtros.appendChild(b);
    };
    filtro('TODAS', 'Todos (' + CATALOGO_ACORDES_COMPLEJOS.length + ' Acordes)');
    CATEGORIAS_GUIA_ACORDES.forEach((c) => filtro(c.clave, c.label));
    cuerpo.appendChild(filtros);
    const rejilla = divBib('guia-rejilla');
    const lista = CATALOGO_ACORDES_COMPLEJOS.filter((a) => filtroCategoriaGuiaActual === 'TODAS' || a.categoria === filtroCategoriaGuiaActual);
    for (const a of lista) {
        const c = divBib('guia-tarjeta');
        c.dataset.chord = a.nombre;
        const cab = divBib('guia-tarjeta-cabecera');
        cab.appendChild(divBib('guia-tarjeta-nombre', nombreEnNotacion(a.nombre)));
        cab.appendChild(divBib('guia-tarjeta-categoria', a.categoriaLabel));
        c.appendChild(cab);
        c.appendChild(divBib('guia-tarjeta-titulo', a.titulo));
        c.appendChild(divBib('guia-formula', a.formula));
        const medio = divBib('guia-tarjeta-medio');
        medio.appendChild(cajaDiagramaBib('guia-diagrama', generarDiagramaGuitarraSvg(a.nombre, 108, 122)));
        const datos = divBib('guia-datos');
        datos.appendChild(divBib('guia-notas', 'Notas: ' + a.notas));
        datos.appendChild(divBib('guia-generos', a.generos.join(' • ')));
        medio.appendChild(datos);
        c.appendChild(medio);
        for (const [rotulo, texto] of [['Composición', a.composicion], ['Utilización', a.utilizacion], ['Tip de digitación', a.tip]]) {
            const p = divBib('guia-texto');
            const b = document.createElement('b');
            b.textContent = rotulo + ': ';
            p.appendChild(b);
            p.appendChild(document.createTextNode(texto));
            c.appendChild(p);
        }
        const acciones = divBib('guia-acciones');
        acciones.appendChild(botonBib('guia-btn', '🔊 Escuchar Rasgueo', () => rasguearAcordeAudio(a.nombre)));
        acciones.appendChild(botonBib('guia-btn guia-btn-acento', '📥 Insertar en Letra', () => accionClicAcordeBiblioteca(a.nombre)));
        c.appendChild(acciones);
        rejilla.appendChild(c);
    }
    cuerpo.appendChild(rejilla);
}

// Un nombre inglés del atlas o de la guía en la notación elegida, sin
// transponer (también el bajo de un acorde con barra).
function nombreEnNotacion(nombre, latina) {
    const l = latina === undefined ? notacionLatinaActiva() : !!latina;
    const m = /^([A-G][#b]?)(.*)$/.exec(String(nombre));
    if (!m) return String(nombre);
    let resto = m[2];
    const barra = /^(.*\/)([A-G][#b]?)$/.exec(resto);
    if (barra) resto = barra[1] + nombreNotaBib(parsearAcordeMusical(barra[2]).clase, l);
    return nombreNotaBib(parsearAcordeMusical(m[1]).clase, l) + resto;
}

// --- Biblioteca de escalas ---

function inicializarBarraRaicesEscalas() {
    const sel = elementoPorId('select-tipo-escala');
    if (sel && sel.options.length === 0) {
        for (const [clave, e] of Object.entries(CATALOGO_ESCALAS_GUITARRA)) {
            const o = document.createElement('option');
            o.value = clave;
            o.textContent = e.titulo;
            sel.appendChild(o);
        }
        sel.value = 'pentatonica_menor';
    }
    const barra = elementoPorId('bar-raices-escalas');
    if (!barra) return;
    barra.textContent = '';
    NOTAS_ANGLO_LIST.forEach((r, i) => {
        const b = botonBib('musico-chip-nota' + (raizSeleccionadaEscalas === r ? ' activo' : ''), NOTAS_LATIN_LIST[i] + ' (' + r + ')',
            () => seleccionarRaizEscala(r));
        b.dataset.raiz = r;
        barra.appendChild(b);
    });
    centrarChipActivo(barra);
}

function seleccionarRaizEscala(raiz) {
    if (NOTAS_ANGLO_LIST.includes(raiz)) raizSeleccionadaEscalas = raiz;
    renderizarBibliotecaEscalasGuitarra();
}

function alternarEtiquetaEscala() {
    mostrarNotasEnEscala = !mostrarNotasEnEscala;
    renderizarBibliotecaEscalasGuitarra();
}

function claveEscalaElegida() {
    const v = valorCampoBib('select-tipo-escala', 'pentatonica_menor');
    return Object.prototype.hasOwnProperty.call(CATALOGO_ESCALAS_GUITARRA, v) ? v : 'pentatonica_menor';
}

function renderizarBibliotecaEscalasGuitarra() {
    const cuerpo = elementoPorId('body-biblioteca-escalas');
    if (!cuerpo) return;
    inicializarBarraRaicesEscalas();
    escribirTexto('btn-modo-etiqueta-escala', mostrarNotasEnEscala ? 'Ver: Notas (Do-Re-Mi)' : 'Ver: Grados (1-2-3)');
    const clave = claveEscalaElegida();
    const esc = CATALOGO_ESCALAS_GUITARRA[clave];
    const raiz = NOTAS_ANGLO_LIST.indexOf(raizSeleccionadaEscalas);
    const latina = notacionLatinaActiva();
    cuerpo.textContent = '';
    const cab = divBib('escala-cabecera');
    cab.appendChild(divBib('escala-titulo', esc.titulo));
    cab.appendChild(divBib('escala-formula', 'Fórmula: ' + esc.formula + '   •   Grados: ' + esc.grados.join(' - ')));
    cab.appendChild(divBib('escala-subtitulo', 'Las 5 posiciones en el Mástil • Tonalidad: ' + NOTAS_LATIN_LIST[raiz] + ' (' + NOTAS_ANGLO_LIST[raiz] + ')'));
    cuerpo.appendChild(cab);
    const completo = cajaDiagramaBib('escala-mastil-completo',
        generarSvgMastilEscala(raiz, clave, 1, 17, { ancho: 940, alto: 175, cejuela: true, notas: mostrarNotasEnEscala, latina }));
    cuerpo.appendChild(completo);
    const rejilla = divBib('escala-posiciones');
    for (const pos of posicionesEscalaGuitarra(raiz)) {
        const caja = divBib('escala-posicion');
        caja.appendChild(divBib('escala-posicion-titulo', pos.titulo + ' • Trastes ' + pos.desde + '–' + pos.hasta));
        caja.appendChild(cajaDiagramaBib('escala-posicion-mastil', generarSvgMastilEscala(raiz, clave, pos.desde, pos.hasta,
            { ancho: 390, alto: 158, cejuela: pos.cejuela, notas: mostrarNotasEnEscala, latina })));
        rejilla.appendChild(caja);
    }
    cuerpo.appendChild(rejilla);
}

// --- Reproductores ---

// Las notas MIDI de la escala elegida desde Do3 + raíz, con la octava.
function notasMidiEscala(raiz, clave) {
    const esc = CATALOGO_ESCALAS_GUITARRA[clave] || CATALOGO_ESCALAS_GUITARRA.pentatonica_menor;
    const base = 48 + (((Number(raiz) % 12) + 12) % 12);
    return esc.semitonos.map((s) => base + s).concat([base + 12]);
}

function tocarEscalaAudioActiva() {
    const notas = notasMidiEscala(NOTAS_ANGLO_LIST.indexOf(raizSeleccionadaEscalas), claveEscalaElegida());
    const ctx = obtenerAudioCtxMusico();
    if (!ctx) return;
    try {
        const t0 = ctx.currentTime + 0.02;
        notas.forEach((midi, i) => {
            const inicio = t0 + i * 0.18;
            const osc = ctx.createOscillator();
            const g = ctx.createGain();
            osc.type = 'triangle';
            osc.frequency.value = 440 * Math.pow(2, (midi - 69) / 12);
            g.gain.setValueAtTime(0.0001, inicio);
            g.gain.linearRampToValueAtTime(0.14, inicio + 0.02);
            g.gain.exponentialRampToValueAtTime(0.001, inicio + 0.32);
            osc.connect(g);
            g.connect(ctx.destination);
            osc.start(inicio);
            osc.stop(inicio + 0.34);
        });
    } catch (e) {
        // Audio bloqueado: la página sigue en silencio.
    }
}

// El intervalo entre acordes de la progresión: dos pulsos del tempo del baterista.
function intervaloProgresionMs(bpm) {
    return Math.max(900, Math.round(60000 / Math.max(50, Number(bpm) || 0) * 2));
}

function tarjetasProgresion() {
    return Array.from(document.querySelectorAll('#lyrics-chords-grid .guitar-diagram-card'));
}

function pasoProgresionCancion() {
    const tarjetas = tarjetasProgresion();
    if (tarjetas.length === 0) {
        detenerProgresionCancion();
        return;
    }
    const idx = progresionIdxActual % tarjetas.length;
    tarjetas.forEach((t, i) => t.classList.toggle('progresion-activa', i === idx));
    const acorde = tarjetas[idx].dataset.chord;
    if (acorde) rasguearAcordeAudio(acorde);
    progresionIdxActual = idx + 1;
    progresionTimerId = setTimeout(pasoProgresionCancion, intervaloProgresionMs(typeof grooveBpm === 'number' ? grooveBpm : 110));
}

function detenerProgresionCancion() {
    if (progresionTimerId !== null) clearTimeout(progresionTimerId);
    progresionTimerId = null;
    tarjetasProgresion().forEach((t) => t.classList.remove('progresion-activa'));
    escribirTexto('btn-tocar-progresion-sidebar', '▶ Progresión');
}

// Enciende o apaga la progresión del panel lateral: cada tarjeta por turno.
function conmutarReproduccionProgresionCancion() {
    if (progresionTimerId !== null) {
        detenerProgresionCancion();
        return;
    }
    if (tarjetasProgresion().length === 0) {
        llamarSiExiste('mostrarNotificacionToast', 'No hay acordes en el panel para tocar');
        return;
    }
    progresionIdxActual = 0;
    escribirTexto('btn-tocar-progresion-sidebar', '⏹ Detener');
    pasoProgresionCancion();
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { CATALOGO_ACORDES_COMPLEJOS, CATALOGO_ESCALAS_GUITARRA, CATEGORIAS_GUIA_ACORDES,
        posicionesEscalaGuitarra, notasEscalaEnMastil, generarSvgMastilEscala, filtrarAtlasAcordes, notasMidiEscala,
        intervaloProgresionMs, TEXTO_ATLAS_VACIO };
}
