// Navegación del marco: vistas, pestañas, barra lateral, dock derecho, miniatura
// y el modo de doble bandeja.

// Las ocho vistas: sección, pestaña, botón de la barra lateral y su paso de entrada.
var VISTAS_MARCO = {
    biblioteca: {
        seccion: 'view-biblioteca', pestana: 'tab-btn-bib', lateral: 'side-tool-bib',
        entrada() { llamarSiExiste('cargarBiblioteca'); }
    },
    lounge_dj: {
        seccion: 'view-lounge-dj', pestana: 'tab-btn-lounge', lateral: 'side-tool-lounge',
        entrada() {
            llamarSiExiste('actualizarUiInterruptorSala');
            llamarSiExiste('refrescarBadgesDecibeles');
            conmutarPlegadoInspector(false);
            llamarSiExiste('conmutarTabDock', 'mediabin');
            llamarSiExiste('sincronizarDecksLounge');
        }
    },
    radios: {
        seccion: 'view-radios', pestana: 'tab-btn-radio', lateral: 'side-tool-radio',
        entrada() { llamarSiExiste('cargarRadiosArgentinas'); }
    },
    master_eq: {
        seccion: 'view-master-eq', pestana: 'tab-btn-master-eq', lateral: 'side-tool-eq',
        entrada() { llamarSiExiste('inicializarFadersCentrales24'); }
    },
    digicom: {
        seccion: 'view-digicom', pestana: 'tab-btn-digicom', lateral: 'side-tool-digicom',
        entrada() { llamarSiExiste('cargarDatosDigicomPistaActiva'); }
    },
    lyrics: {
        seccion: 'view-lyrics', pestana: 'tab-btn-lyrics', lateral: 'side-tool-lyrics',
        entrada() { llamarSiExiste('cargarLetrasPistaActiva'); }
    },
    megafonia: {
        seccion: 'view-megafonia', pestana: 'tab-btn-pa', lateral: 'side-tool-pa',
        entrada() {
            try {
                const agenda = window.agendaMegafonia;
                if (!Array.isArray(agenda) || agenda.length === 0) llamarSiExiste('inicializarAgendaMegafonia');
                else llamarSiExiste('renderizarAgendaMegafonia');
                llamarSiExiste('actualizarProximoAvisoBanner');
            } catch (e) {
                console.error('Error al conmutar a megafonía:', e);
            }
        }
    },
    espectral: {
        seccion: 'view-espectral', pestana: 'tab-btn-wave', lateral: 'side-tool-wave',
        entrada() {
            llamarSiExiste('resizeCanvas');
            setTimeout(() => llamarSiExiste('resizeCanvas'), 40);
        }
    }
};

function conmutarVista(tipo) {
    vistaActual = tipo;
    llamarSiExiste('cerrarDrawerAlbum');
    for (const clave of Object.keys(VISTAS_MARCO)) {
        const v = VISTAS_MARCO[clave];
        const seccion = document.getElementById(v.seccion);
        if (seccion) seccion.style.display = 'none';
        const pestana = document.getElementById(v.pestana);
        if (pestana) pestana.classList.remove('activa');
        const lateral = document.getElementById(v.lateral);
        if (lateral) lateral.classList.remove('activo');
    }
    const btnLetras = document.getElementById('btn-transport-lyrics');
    if (btnLetras) btnLetras.classList.remove('activo');

    const v = Object.prototype.hasOwnProperty.call(VISTAS_MARCO, tipo) ? VISTAS_MARCO[tipo] : null;
    if (!v) return;
    const seccion = document.getElementById(v.seccion);
    if (seccion) seccion.style.display = 'flex';
    const pestana = document.getElementById(v.pestana);
    if (pestana) pestana.classList.add('activa');
    const lateral = document.getElementById(v.lateral);
    if (lateral) lateral.classList.add('activo');
    if (tipo === 'lyrics' && btnLetras) btnLetras.classList.add('activo');
    try {
        v.entrada();
    } catch (e) {
        console.error('[Vistas] Error al entrar en', tipo, e);
    }
    llamarSiExiste('despertarBucleVisual');
}

// --- Barra lateral izquierda ---
var CLAVE_SIDEBAR = 'la_ridazer_sidebar_expandida';

function aplicarEstadoSidebar(expandida) {
    const rail = document.getElementById('toolbar-left-panel');
    if (rail) rail.classList.toggle('expandida', expandida);
    document.body.classList.toggle('sidebar-expandida', expandida);
    const btn = document.getElementById('btn-toggle-sidebar');
    if (btn) btn.title = expandida ? 'Colapsar barra lateral' : 'Expandir barra lateral';
}

function conmutarSidebarIzquierda() {
    const rail = document.getElementById('toolbar-left-panel');
    const expandida = !(rail && rail.classList.contains('expandida'));
    aplicarEstadoSidebar(expandida);
    almacenamientoSeguro.setItem(CLAVE_SIDEBAR, expandida ? '1' : '0');
    setTimeout(() => llamarSiExiste('resizeCanvas'), 50);
    setTimeout(() => llamarSiExiste('resizeCanvas'), 260);
}

function restaurarSidebarGuardada() {
    if (almacenamientoSeguro.getItem(CLAVE_SIDEBAR, '0') === '1') aplicarEstadoSidebar(true);
    else aplicarEstadoSidebar(false);
}

// --- Dock derecho (telemetría, media bin) ---
var inspectorPlegado = false;

function conmutarPlegadoInspector(forzarPlegado) {
    inspectorPlegado = (typeof forzarPlegado === 'boolean') ? forzarPlegado : !inspectorPlegado;
    const dock = document.getElementById('dock-inspector-derecho');
    const btn = document.getElementById('btn-expand-inspector');
    if (dock) dock.classList.toggle('colapsado', inspectorPlegado);
    document.body.classList.toggle('inspector-plegado', inspectorPlegado);
    if (btn) btn.style.display = inspectorPlegado ? 'flex' : 'none';
    setTimeout(() => {
        llamarSiExiste('resizeCanvas');
        llamarSiExiste('dibujarOndaDigicom');
    }, 260);
}

// --- Miniatura (reproductor flotante) ---
function mostrarMarcoCompleto(visible) {
    const valor = visible ? 'flex' : 'none';
    const ws = document.getElementById('workspace-principal');
    if (ws) ws.style.display = valor;
    document.querySelectorAll('.app-menu-bar, .transport-bar-bottom').forEach((el) => { el.style.display = valor; });
}

function activarModoFlotante() {
    document.body.classList.add('modo-miniatura-activa');
    mostrarMarcoCompleto(false);
    const mini = document.getElementById('mini-widget');
    if (mini) mini.style.display = 'flex';
    enviarComando('conmutar_miniatura', { activo: true });
}

function restaurarEstudioCompleto() {
    document.body.classList.remove('modo-miniatura-activa');
    const mini = document.getElementById('mini-widget');
    if (mini) mini.style.display = 'none';
    mostrarMarcoCompleto(true);
    enviarComando('conmutar_miniatura', { activo: false });
    setTimeout(() => llamarSiExiste('resizeCanvas'), 100);
}

// --- Modo de doble bandeja ---
var modoDobleBandejaActivo = false;

function conmutarModoDobleBandejaUi(activo) {
    modoDobleBandejaActivo = !!activo;
    enviarComando('conmutar_modo_doble_bandeja', { activo: modoDobleBandejaActivo });
}

function alternarModoDobleBandejaManual() {
    conmutarModoDobleBandejaUi(!modoDobleBandejaActivo);
}

function abrirModalMegafonia() {
    conmutarVista('megafonia');
}

// Pestañas del dock derecho (el área del dock puede traer la suya).
window.conmutarTabDock = window.conmutarTabDock || function conmutarTabDock(tab) {
    const mediabin = tab === 'mediabin';
    const btnMedia = document.getElementById('btn-tab-mediabin');
    const btnTele = document.getElementById('btn-tab-telemetria');
    const paneMedia = document.getElementById('dock-pane-mediabin');
    const paneTele = document.getElementById('dock-pane-telemetria');
    if (btnMedia) btnMedia.classList.toggle('activo', mediabin);
    if (btnTele) btnTele.classList.toggle('activo', !mediabin);
    if (paneMedia) paneMedia.style.display = mediabin ? 'flex' : 'none';
    if (paneTele) paneTele.style.display = mediabin ? 'none' : 'flex';
    if (mediabin) llamarSiExiste('renderizarMediaBin');
};

window.conmutarVista = conmutarVista;
window.conmutarSidebarIzquierda = conmutarSidebarIzquierda;
window.conmutarPlegadoInspector = conmutarPlegadoInspector;
window.activarModoFlotante = activarModoFlotante;
window.restaurarEstudioCompleto = restaurarEstudioCompleto;
window.conmutarModoDobleBandejaUi = conmutarModoDobleBandejaUi;
window.alternarModoDobleBandejaManual = alternarModoDobleBandejaManual;
window.abrirModalMegafonia = abrirModalMegafonia;
