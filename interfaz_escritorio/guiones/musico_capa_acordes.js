// Suite del músico: la barra de herramientas (instrumento, caja, articulación y
// los botones de los cajones) y la capa de acordes sobre la letra: una línea de
// acordes encima de cada verso, el panel lateral de diagramas con su grado
// romano en la tonalidad de la canción y la conducción de voces, la ventanita
// flotante de un acorde con su consonancia, y la notación (inglesa o latina) y
// la transposición de los acordes que se muestran.
//
// Los nombres de acordes vienen de fuera (el análisis de la pista, una hoja):
// entran siempre como texto (textContent); los diagramas son SVG que arma la
// teoría con sus textos ya escapados.

var PLAZO_MINIMO_VENTANA_S = 2.0;
var DURACION_VERSO_SIN_FIN_S = 4.0;
var MAX_TARJETAS_PANEL_ACORDES = 8;

// Las progresiones de relleno cuando la pista no trae acordes.
var PALETAS_ACORDES_PROVISIONALES = [
    ['E5', 'A5', 'E5', 'B5', 'A5', 'E5'],
    ['Am', 'F', 'C', 'G', 'Dm', 'Am'],
    ['G', 'D', 'Em', 'C', 'G', 'D'],
    ['C', 'G', 'Am', 'F', 'Dm', 'G']
];

var ETIQUETAS_INSTRUMENTO_MUSICO = {
    guitarra: { barra: 'Guitarra 6c', panel: '🎸 Guitarra' },
    piano: { barra: 'Piano / Teclado', panel: '🎹 Teclado' },
    ukelele: { barra: 'Ukelele 4c', panel: '🪕 Ukelele' },
    bajo: { barra: 'Bajo 4c', panel: '🎸 Bajo 4c' }
};

// Versos que no llevan acordes: marcas de la guía armónica y rótulos.
var MARCAS_SIN_ACORDES = ['🎵', '🎤', '🎼', '🎹', '🎷', '💿', 'Key:', 'Tempo:', 'Tonalidad:', 'Pulso:', 'Intro:', 'Escucha'];
var ACORDE_EN_LINEA = /^\s*\[([A-G][#b]?(?:maj|min|dim|aug|sus2|sus4|sus|m|5|7|9|11|13)?)\]/;

// --- Lógica pura (también bajo node) ---

// 90 pasos cada 3 s con la paleta que eligen las longitudes del título y del intérprete.
function acordesProvisionalesPista(titulo, artista) {
    const lt = typeof titulo === 'string' && titulo.length > 0 ? titulo.length : 5;
    const la = typeof artista === 'string' && artista.length > 0 ? artista.length : 3;
    const paleta = PALETAS_ACORDES_PROVISIONALES[(lt + la) % 4];
    const pasos = [];
    for (let i = 0; i < 90; i++) pasos.push({ t: 3.0 * i, c: paleta[i % paleta.length] });
    return pasos;
}

function nombreDePaso(p) {
    if (typeof p === 'string') return p;
    return p && typeof p.c === 'string' ? p.c : '';
}

function versoSinAcordes(texto, indice) {
    const t = String(texto == null ? '' : texto).trim();
    if (t === '') return true;
    if (MARCAS_SIN_ACORDES.some((m) => t.startsWith(m))) return true;
    return indice < 2 && (t.includes('—') || t.includes('Key:') || t.includes('BPM'));
}

// Los acordes de un verso: {primero, segundo (o null), blancos, separacion} en
// nombres tal como vienen, o null cuando el verso no lleva línea.
function elegirAcordesVerso(texto, indice, inicio, fin, pasos) {
    if (versoSinAcordes(texto, indice)) return null;
    const t = String(texto).trim();
    const lista = (Array.isArray(pasos) ? pasos : []).filter((p) => nombreDePaso(p) !== '');
    const n = lista.length;
    const porIndice = (k) => (n > 0 ? nombreDePaso(lista[((k % n) + n) % n]) : 'A5');
    const enLinea = ACORDE_EN_LINEA.exec(t);
    let primero = enLinea ? enLinea[1] : null;
    let segundo = null;
    if (typeof inicio === 'number' && Number.isFinite(inicio)) {
        const finVerso = typeof fin === 'number' && Number.isFinite(fin) ? fin : inicio + DURACION_VERSO_SIN_FIN_S;
        const desde = inicio - 0.5;
        const hasta = inicio + Math.max(PLAZO_MINIMO_VENTANA_S, finVerso - inicio);
        const tiempo = (p) => (p && typeof p === 'object' ? Number(p.t) : NaN);
        const dentro = lista.filter((p) => tiempo(p) >= desde && tiempo(p) <= hasta);
        if (!primero) primero = dentro.length > 0 ? nombreDePaso(dentro[0]) : porIndice(indice);
        const desdePaso = dentro.length > 0 && !enLinea ? 1 : 0;
        const otro = dentro.slice(desdePaso).find((p) => nombreDePaso(p) !== primero);
        if (otro) segundo = nombreDePaso(otro);
    } else {
        if (!primero) primero = porIndice(indice);
        if (t.length > 26 && indice % 2 === 1) segundo = porIndice(indice + 1);
    }
    const largo = t.length;
    if (segundo === primero || largo <= 18) segundo = null;
    return {
        primero, segundo,
        blancos: Math.min(Math.max(2, Math.floor(0.16 * largo)), 10),
        separacion: Math.max(6, Math.floor(0.42 * largo))
    };
}

// Hasta `max` nombres distintos (ya formateados por `formatear`) en orden de aparición.
function acordesDistintosEnOrden(pasos, formatear, max) {
    const vistos = [];
    for (const p of Array.isArray(pasos) ? pasos : []) {
        const c = nombreDePaso(p);
        if (!c) continue;
        const f = formatear(c);
        if (!vistos.includes(f)) vistos.push(f);
        if (vistos.length >= max) break;
    }
    return vistos;
}

// La posición de la ventanita: junto al puntero y dentro de la ventana.
function posicionPopupAcorde(x, y, anchoVentana) {
    return {
        left: Math.min(Math.max(x - 75, 16), anchoVentana - 190),
        top: Math.max(60, y - 195)
    };
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { acordesProvisionalesPista, elegirAcordesVerso, acordesDistintosEnOrden, posicionPopupAcorde };
}

// --- Página ---

var instrumentosBarraMusico = ['guitarra', 'piano', 'ukelele', 'bajo'];

function seleccionarInstrumentoMusico(instrumento) {
    if (!ETIQUETAS_INSTRUMENTO_MUSICO[instrumento]) return;
    instrumentoMusicoActual = instrumento;
    for (const i of instrumentosBarraMusico) {
        const b = document.getElementById('btn-inst-' + i);
        if (b) b.classList.toggle('activo', i === instrumento);
    }
    escribirTexto('lbl-instrumento-activo', ETIQUETAS_INSTRUMENTO_MUSICO[instrumento].barra);
    escribirTexto('lbl-sidebar-instrumento', ETIQUETAS_INSTRUMENTO_MUSICO[instrumento].panel);
    actualizarPanelLateralAcordes();
    redibujarCajonAbiertoMusico(false);
}

// Vuelve a dibujar el cajón abierto que muestra acordes o notas; con `raices`
// también su barra de raíces (cambia con la notación).
function redibujarCajonAbiertoMusico(raices) {
    if (panelMusicoAbierto === 'acordes') {
        if (raices) llamarSiExiste('inicializarBarraRaicesAcordes');
        llamarSiExiste('renderizarBibliotecaCompletaAcordes');
    } else if (panelMusicoAbierto === 'escalas' && raices) {
        llamarSiExiste('inicializarBarraRaicesEscalas');
        llamarSiExiste('renderizarBibliotecaEscalasGuitarra');
    } else if (panelMusicoAbierto === 'editor') {
        llamarSiExiste('actualizarVistaPreviaEditor');
    }
}

function obtenerPistaActivaParaLetras() {
    return pistaActivaGlobal;
}

// Los pasos de acordes que se dibujan: los de la vista, los de la pista o, sin
// ninguno, una progresión de relleno.
function asegurarAcordesPista() {
    if (Array.isArray(acordesPistaActual) && acordesPistaActual.length > 0) return acordesPistaActual;
    const p = obtenerPistaActivaParaLetras();
    if (p && Array.isArray(p.acordes) && p.acordes.length > 0) return p.acordes;
    return acordesProvisionalesPista(p && p.titulo, p && p.artista);
}

// El nombre que suena y con el que se calcula: transpuesto, en inglés.
function acordeTranspuestoIngles(nombre) {
    return transponerNombreAcorde(nombre, semitonosTransposicionAcordes, false);
}

function crearFichaAcorde(nombre) {
    const s = document.createElement('span');
    s.className = 'lacuerda-chord-token';
    s.dataset.chord = nombre;
    s.textContent = formatearAcordeSegunConfig(nombre);
    s.addEventListener('click', (ev) => {
        ev.stopPropagation();
        mostrarPopupAcordeGuitarra(nombre, ev);
    });
    return s;
}

// La línea de acordes de un verso (un elemento), o null cuando no lleva.
function construirLineaAcordesLaCuerda(texto, indice, inicio, fin) {
    if (!modoMostrarAcordes) return null;
    const e = elegirAcordesVerso(texto, Number(indice) || 0, inicio, fin, asegurarAcordesPista());
    if (!e) return null;
    const linea = document.createElement('div');
    linea.className = 'lacuerda-chord-line';
    linea.appendChild(document.createTextNode(' '.repeat(e.blancos)));
    linea.appendChild(crearFichaAcorde(e.primero));
    if (e.segundo) {
        linea.appendChild(document.createTextNode(' '.repeat(e.separacion)));
        linea.appendChild(crearFichaAcorde(e.segundo));
    }
    return linea;
}

// --- Panel lateral ---

function pivoteActivoPanel() {
    const chk = document.getElementById('chk-voice-leading-pivote');
    return !chk || chk.checked;
}

function crearInsigniaRomana(grado, conFuncion) {
    const b = document.createElement('span');
    b.className = 'musico-badge-romano';
    b.textContent = grado.numeral + (conFuncion ? ' • ' + grado.funcion : '');
    b.style.color = grado.color;
    b.style.background = grado.fondo;
    b.style.borderColor = grado.color;
    return b;
}

function crearDiagramaAcorde(nombre, ancho, alto, cuerdasPivote) {
    const caja = document.createElement('div');
    caja.className = 'guitar-diagram-svg';
    caja.innerHTML = generarDiagramaGuitarraSvg(nombre, ancho, alto, cuerdasPivote);
    return caja;
}

function actualizarPanelLateralAcordes() {
    const panel = document.getElementById('lyrics-chords-sidebar');
    const rejilla = document.getElementById('lyrics-chords-grid');
    if (!panel || !rejilla) return;
    if (!modoMostrarAcordes) {
        panel.style.display = 'none';
        rejilla.replaceChildren();
        return;
    }
    panel.style.display = '';
    const pasos = asegurarAcordesPista();
    const teoria = acordesDistintosEnOrden(pasos, acordeTranspuestoIngles, MAX_TARJETAS_PANEL_ACORDES);
    const visibles = teoria.map(nombreVisibleDeTeoria);
    const tono = detectarTonalidadActivaCancionMusico(teoria);
    escribirTexto('lbl-tonalidad-romana-sidebar', 'Key: ' + (tono ? tono.etiqueta : 'Auto'));
    const conPivote = pivoteActivoPanel();
    const tarjetas = teoria.map((acorde, k) => {
        const siguiente = teoria.length > 1 ? teoria[(k + 1) % teoria.length] : null;
        const conduccion = conPivote ? calcularVoiceLeadingYPivote(acorde, siguiente) : null;
        const tarjeta = document.createElement('div');
        tarjeta.className = 'guitar-diagram-card';
        tarjeta.dataset.chord = visibles[k];
        const titulo = document.createElement('div');
        titulo.className = 'guitar-diagram-title';
        titulo.textContent = visibles[k];
        tarjeta.appendChild(titulo);
        if (conPivote && tono) {
            const grado = analizarGradoRomanoYFuncion(acorde, tono);
            titulo.appendChild(crearInsigniaRomana(grado, false));
            tarjeta.style.borderTopColor = grado.color;
            tarjeta.title = grado.numeral + ' • ' + grado.funcion;
        }
        tarjeta.appendChild(crearDiagramaAcorde(acorde, 96, 112, conduccion ? conduccion.cuerdasPivote : []));
        if (conduccion) {
            const pie = document.createElement('div');
            pie.className = 'guitar-diagram-pie';
            pie.textContent = '→ ' + nombreVisibleDeTeoria(siguiente) +
                ': Δ' + conduccion.distancia + 'st' + (conduccion.pivotes.length > 0 ? ' ● ' + conduccion.pivotes[0] : '');
            tarjeta.appendChild(pie);
        }
        tarjeta.addEventListener('click', (ev) => mostrarPopupAcordeTeoria(acorde, siguiente, ev));
        return tarjeta;
    });
    rejilla.replaceChildren(...tarjetas);
}

// Un nombre transpuesto en inglés tal como se muestra (sin volver a transponer).
function nombreVisibleDeTeoria(ingles) {
    return transponerNombreAcorde(ingles, 0, usarNotacionLatinaAcordes);
}

// --- Ventanita flotante ---

// El acorde que sigue a `ingles` en la canción (otro nombre), o null.
function siguienteAcordeCancion(ingles) {
    const lista = acordesDistintosEnOrden(asegurarAcordesPista(), acordeTranspuestoIngles, 1000);
    const k = lista.indexOf(ingles);
    if (k < 0 || lista.length < 2) return null;
    return lista[(k + 1) % lista.length];
}

function esPuntero(x) {
    return x && typeof x === 'object' && typeof x.clientX === 'number';
}

// Abre la ventanita de `acorde` (nombre tal como viene, sin transponer). Los
// argumentos siguientes, en cualquier orden: el acorde siguiente y el evento
// del puntero.
function mostrarPopupAcordeGuitarra(acorde, a, b) {
    const puntero = esPuntero(a) ? a : esPuntero(b) ? b : null;
    const siguiente = typeof a === 'string' ? a : typeof b === 'string' ? b : null;
    const ingles = acordeTranspuestoIngles(acorde);
    mostrarPopupAcordeTeoria(ingles, siguiente !== null ? acordeTranspuestoIngles(siguiente) : siguienteAcordeCancion(ingles),
        puntero);
}

// La ventanita de un acorde ya transpuesto y en inglés.
function mostrarPopupAcordeTeoria(ingles, siguiente, puntero) {
    const popup = document.getElementById('lacuerda-chord-popup');
    const titulo = document.getElementById('lacuerda-popup-title');
    const cuerpo = document.getElementById('lacuerda-popup-body');
    if (!popup || !titulo || !cuerpo) return;
    rasguearAcordeAudio(ingles);

    const pasos = asegurarAcordesPista();
    const tono = detectarTonalidadActivaCancionMusico(acordesDistintosEnOrden(pasos, acordeTranspuestoIngles, 8));
    const nombre = document.createElement('span');
    nombre.className = 'lacuerda-popup-nombre';
    nombre.textContent = nombreVisibleDeTeoria(ingles);
    titulo.replaceChildren(nombre);
    if (tono) titulo.appendChild(crearInsigniaRomana(analizarGradoRomanoYFuncion(ingles, tono), true));

    const conduccion = calcularVoiceLeadingYPivote(ingles, siguiente);
    const consonancia = calcularConsonanciaPlompLeveltJs(ingles);
    const insignia = document.createElement('div');
    insignia.className = 'lacuerda-popup-consonancia';
    insignia.textContent = 'Consonancia: ' + consonancia.puntaje + '% ';
    const etiqueta = document.createElement('span');
    etiqueta.className = 'lacuerda-popup-consonancia-etiqueta';
    etiqueta.textContent = consonancia.etiqueta;
    insignia.appendChild(etiqueta);
    const partes = [crearDiagramaAcorde(ingles, 128, 140, conduccion ? conduccion.cuerdasPivote : []), insignia];
    if (conduccion) {
        const nota = document.createElement('div');
        nota.className = 'lacuerda-popup-conduccion';
        nota.textContent = '🔗 Hacia ' + nombreVisibleDeTeoria(siguiente) + ': Δ' + conduccion.distancia + 'st ' +
            (conduccion.pivotes.length > 0 ? '● Dedo Pivote: ' + conduccion.pivotes.join(', ')
                : 'Inversión sugerida: ' + conduccion.inversion);
        partes.push(nota);
    }
    cuerpo.replaceChildren(...partes);

    popup.style.display = 'block';
    if (puntero) {
        const pos = posicionPopupAcorde(puntero.clientX, puntero.clientY, window.innerWidth);
        popup.style.left = pos.left + 'px';
        popup.style.top = pos.top + 'px';
    } else {
        popup.style.left = '40%';
        popup.style.top = '25%';
    }
}

function cerrarPopupAcordeGuitarra() {
    const popup = document.getElementById('lacuerda-chord-popup');
    if (popup) popup.style.display = 'none';
}

function popupAcordeVisible() {
    const popup = document.getElementById('lacuerda-chord-popup');
    return !!popup && popup.style.display !== 'none';
}

// Un clic fuera de la ventanita (y fuera de un acorde) la cierra, y Escape también.
if (typeof document !== 'undefined') {
    document.addEventListener('click', (ev) => {
        if (!popupAcordeVisible()) return;
        const t = ev.target;
        if (t && t.closest && (t.closest('#lacuerda-chord-popup') || t.closest('.lacuerda-chord-token') ||
            t.closest('.guitar-diagram-card'))) return;
        cerrarPopupAcordeGuitarra();
    });
    document.addEventListener('keydown', (ev) => {
        if (ev.key === 'Escape' && popupAcordeVisible()) cerrarPopupAcordeGuitarra();
    });
}

// --- Notación y transposición ---

function redibujarLetrasPorModo() {
    cerrarPopupAcordeGuitarra();
    if (typeof renderizarVistaLetrasSegunModo === 'function' && obtenerPistaActivaParaLetras()) renderizarVistaLetrasSegunModo();
    else actualizarPanelLateralAcordes();
}

function alternarNotacionAcordes() {
    usarNotacionLatinaAcordes = !usarNotacionLatinaAcordes;
    escribirTexto('btn-notacion-cifrado', usarNotacionLatinaAcordes ? 'Do»C' : 'C»Do');
    redibujarCajonAbiertoMusico(true);
    redibujarLetrasPorModo();
}

function transponerAcordesCancion(paso) {
    const d = Number(paso) || 0;
    semitonosTransposicionAcordes = d === 0 ? 0 : Math.min(11, Math.max(-11, semitonosTransposicionAcordes + Math.sign(d)));
    const s = semitonosTransposicionAcordes;
    escribirTexto('lbl-transposicion-semitonos', (s > 0 ? '+' : '') + s + ' st');
    redibujarLetrasPorModo();
}
