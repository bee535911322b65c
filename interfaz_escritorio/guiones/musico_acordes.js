// Suite del músico: los cajones (uno abierto a la vez) y la tonalidad de la
// canción que usan el afinador, las escalas y los números romanos.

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

// Cierra el cajón abierto; el del afinador apaga también el micrófono.
function cerrarPanelesMusico() {
    const abierto = panelMusicoAbierto;
    panelMusicoAbierto = null;
    if (abierto === 'afinador') enviarComando('conmutar_afinador', { activo: false });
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

// El número de la nota (0 = C) de un nombre que empieza por A-G y un "#" o "b"
// optativo; -1 si no empieza así. Los bemoles se leen como sostenidos.
function claseRaizAcorde(texto) {
    const m = /^([A-Ga-g])([#b]?)/.exec(String(texto || ''));
    if (!m) return { clase: -1, largo: 0 };
    let clase = NOTAS_ANGLO_LIST.indexOf(m[1].toUpperCase());
    if (m[2] === '#') clase += 1;
    else if (m[2] === 'b') clase += 11;
    return { clase: clase % 12, largo: m[0].length };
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
