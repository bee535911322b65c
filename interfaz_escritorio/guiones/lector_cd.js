// Diálogo del lector de CD: la unidad activa, el disco, su estado y la tabla de
// contenidos que da "/api/cd" (o que empuja el back end), con expulsar y cerrar.
// Los textos del disco entran como texto, nunca como marcado.

// Sin respuesta del servidor: el disco virtual del lector, con sus seis primeras pistas.
var ESTADO_CD_RESPALDO = {
    unidades_detectadas: ['D'],
    unidad_activa: 'D',
    disco_presente: true,
    sin_conexion: true,
    toc: {
        disco_titulo: 'Antología Master Tango en Pasta & Oro (Red Book CD-DA)',
        disco_artista: 'Do Zevovav Archivo Histórico',
        pistas: [
            [212.0, '01. Farolito de Papel Dorado', 'Orquesta Típica del Archivo Zevovav'],
            [198.5, '02. Milonga para un Reloj Parado', 'Cuarteto del Farol Sereno'],
            [340.2, '03. Bandoneón en la Bruma de Marzo', 'Orquesta Típica del Archivo Zevovav'],
            [152.0, '04. Vals de las Baldosas Flojas', 'Trío Baldosa Floja'],
            [168.4, '05. Tinta, Adoquín y Luna', 'Sexteto Pasta & Oro'],
            [145.0, '06. El Tranvía de las Once y Cuarto', 'Cuarteto del Farol Sereno']
        ].map(([duracion, titulo, artista], i) => ({ numero: i + 1, titulo, artista, duracion_segundos: duracion }))
    }
};

function canalIpcCd() {
    try {
        if (window.ipc && typeof window.ipc.postMessage === 'function') return (t) => window.ipc.postMessage(t);
        if (window.chrome && window.chrome.webview && typeof window.chrome.webview.postMessage === 'function') {
            return (t) => window.chrome.webview.postMessage(t);
        }
    } catch (e) { /* sin canal */ }
    return null;
}

function publicarCd(mensaje) {
    const canal = canalIpcCd();
    if (!canal) return false;
    try { canal(JSON.stringify(mensaje)); return true; } catch (e) { return false; }
}

function formatoDuracionCd(segundos) {
    const s = Number(segundos);
    if (!isFinite(s) || s < 0) return '0:00';
    const m = Math.floor(s / 60);
    return m + ':' + String(Math.floor(s % 60)).padStart(2, '0');
}

function pintarBadgeCd(texto, clase) {
    const b = document.getElementById('cd-badge-estado');
    if (!b) return;
    b.textContent = texto;
    b.className = 'cd-badge ' + clase;
}

async function abrirModalCdAudio() {
    mostrarDialogo('modal-cd-audio', true);
    publicarCd({ accion: 'comando_cd', accion_cd: 1 });
    let datos = null;
    try {
        const r = await fetch(API_BASE + '/api/cd');
        if (!r.ok) throw new Error('HTTP ' + r.status);
        datos = await r.json();
    } catch (e) {
        datos = ESTADO_CD_RESPALDO;
    }
    recibirEstadoLectorCd(datos);
}

// Una sola expulsión: por IPC si está el puente; si no, por HTTP.
function expulsarBandejaCd() {
    if (!publicarCd({ accion: 'comando_cd', accion_cd: 0 })) {
        try {
            fetch(API_BASE + '/api/cd', {
                method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ accion: 'eject' })
            }).catch(() => { });
        } catch (e) { /* sin servidor */ }
    }
    pintarBadgeCd('EXPULSANDO BANDEJA...', 'cd-badge-rojo');
}

function filaPistaCd(p) {
    const fila = document.createElement('tr');
    const celda = (clase, texto) => {
        const td = document.createElement('td');
        td.className = clase;
        td.textContent = texto == null ? '' : String(texto);
        fila.appendChild(td);
        return td;
    };
    const n = Number(p && p.numero) || 0;
    celda('cd-col-num', n < 10 ? '0' + n : String(n));
    celda('cd-col-titulo', p && p.titulo);
    celda('cd-col-artista', p && p.artista);
    celda('cd-col-dur', formatoDuracionCd(p && p.duracion_segundos));
    const accion = celda('cd-col-accion', '');
    const b = document.createElement('button');
    b.className = 'cd-btn-tocar';
    b.textContent = '▶ TOCAR';
    b.addEventListener('click', () => reproducirPistaCd(n));
    accion.appendChild(b);
    return fila;
}

function recibirEstadoLectorCd(datos) {
    if (!datos || typeof datos !== 'object') return;
    const unidad = (typeof datos.unidad_activa === 'string' && datos.unidad_activa !== '') ? datos.unidad_activa : 'D';
    escribirTexto('cd-modal-subtitulo', 'Unidad Óptica [' + unidad + ':] • Red Book IEC 60908 Bit-Perfect 44.1 kHz / 16-bit');
    const toc = datos.toc && typeof datos.toc === 'object' ? datos.toc : null;
    const mensaje = typeof datos.mensaje === 'string' ? datos.mensaje : '';
    if (toc) {
        escribirTexto('cd-disco-nombre', toc.disco_titulo || 'Disco Compacto CD-DA');
        escribirTexto('cd-disco-artista', toc.disco_artista || 'Lector Local');
        const tbody = document.getElementById('cd-tracks-tbody');
        if (tbody) {
            tbody.textContent = '';
            (Array.isArray(toc.pistas) ? toc.pistas : []).forEach((p) => tbody.appendChild(filaPistaCd(p)));
        }
    } else {
        escribirTexto('cd-disco-nombre', 'Bandeja Vacía o Sin Disco');
        escribirTexto('cd-disco-artista', 'Inserte un disco compacto de audio Red Book');
    }
    escribirTexto('cd-disco-mensaje', mensaje);
    if (datos.sin_conexion === true) pintarBadgeCd('SIN CONEXIÓN', 'cd-badge-ambar');
    else if (toc && datos.disco_presente === true) pintarBadgeCd('DISCO RECONOCIDO', 'cd-badge-verde');
    else pintarBadgeCd('SIN DISCO', 'cd-badge-ambar');
}

// El back end aún no toca el CD directamente: se avisa y no se cambia nada.
function reproducirPistaCd(numero) {
    llamarSiExiste('mostrarNotificacionToast', 'La reproducción directa del CD aún no está disponible');
}

function cerrarModalCdAudio() { mostrarDialogo('modal-cd-audio', false); }

function cerrarModalCdAudioSiFondo(e) {
    if (esClicEnVelo(e)) cerrarModalCdAudio();
}

window.abrirModalCdAudio = abrirModalCdAudio;
window.expulsarBandejaCd = expulsarBandejaCd;
window.recibirEstadoLectorCd = recibirEstadoLectorCd;
window.reproducirPistaCd = reproducirPistaCd;
window.cerrarModalCdAudio = cerrarModalCdAudio;
window.cerrarModalCdAudioSiFondo = cerrarModalCdAudioSiFondo;
