// Pestaña "Biblioteca de Música" de los ajustes: las carpetas de música (sumar,
// quitar, abrir, restaurar la del usuario) y el re-escaneo completo.

async function pedirJson(ruta, opciones) {
    const r = await fetch(API_BASE + ruta, opciones);
    return r.json();
}

function postJson(ruta, cuerpo) {
    const op = { method: 'POST' };
    if (cuerpo !== undefined) {
        op.headers = { 'Content-Type': 'application/json' };
        op.body = JSON.stringify(cuerpo);
    }
    return pedirJson(ruta, op);
}

function filaCarpetaMusica(ruta) {
    const fila = nodo('div', 'cfg-carpeta-row');
    fila.appendChild(nodo('span', 'cfg-carpeta-icono', '📁'));
    const texto = nodo('span', 'cfg-carpeta-ruta', ruta);
    texto.title = ruta;
    fila.appendChild(texto);
    fila.appendChild(boton('cfg-carpeta-btn', '📁 Abrir', () => {
        try {
            if (window.ipc && typeof window.ipc.postMessage === 'function') {
                window.ipc.postMessage(JSON.stringify({ accion: 'abrir_url', url: ruta }));
            }
        } catch (e) { /* fuera de la ventana del escritorio no hay explorador */ }
    }, 'Abrir en el explorador de archivos'));
    fila.appendChild(boton('cfg-carpeta-btn cfg-carpeta-quitar', '🗑️ Quitar', () => eliminarCarpetaMusicaUi(ruta)));
    return fila;
}

async function cargarCarpetasMusicaUi() {
    const lista = elementoPorId('lista-carpetas-musica');
    if (lista && lista.children.length === 0) lista.appendChild(nodo('div', 'cfg-carpeta-vacia', 'Cargando carpetas de música...'));
    escribirTexto('lbl-total-carpetas-musica', 'Cargando...');
    let d;
    try {
        const r = await fetch(API_BASE + '/api/carpetas_musica');
        if (!r.ok) return;   // una respuesta de error deja la lista como está
        d = await r.json();
    } catch (e) {
        console.error('Error al cargar carpetas de música:', e);
        return;
    }
    if (!d || d.ok !== true || !Array.isArray(d.carpetas)) return;
    const carpetas = d.carpetas.filter((c) => typeof c === 'string');
    escribirTexto('lbl-total-carpetas-musica', carpetas.length + (carpetas.length === 1 ? ' carpeta activa' : ' carpetas activas'));
    if (!lista) return;
    if (carpetas.length === 0) {
        lista.replaceChildren(nodo('div', 'cfg-carpeta-vacia', 'No hay carpetas activas configuradas.'));
        return;
    }
    lista.replaceChildren(...carpetas.map(filaCarpetaMusica));
}

async function agregarNuevaCarpetaMusicaUi() {
    const campo = elementoPorId('cfg-input-nueva-carpeta');
    const ruta = campo ? campo.value.trim() : '';
    if (ruta === '') {
        alert('Por favor escribe o pega la ruta de la carpeta que deseas agregar.');
        return;
    }
    let d;
    try {
        d = await postJson('/api/carpetas_musica/agregar', { ruta: ruta });
    } catch (e) {
        d = null;
    }
    if (d && d.ok === true) {
        if (campo) campo.value = '';
        await cargarCarpetasMusicaUi();
        dispararEscaneoDiferencial();
    } else {
        alert('Error agregando carpeta: ' + ((d && typeof d.error === 'string' && d.error !== '') ? d.error : 'Ruta inválida'));
    }
}

async function eliminarCarpetaMusicaUi(ruta) {
    if (!confirm('¿Quitar la carpeta "' + ruta + '" de la discoteca?')) return;
    try {
        const d = await postJson('/api/carpetas_musica/eliminar', { ruta: ruta });
        if (!d || d.ok !== true) return;
    } catch (e) {
        return;
    }
    await cargarCarpetasMusicaUi();
    dispararEscaneoDiferencial();
}

async function restaurarCarpetasMusicaUi() {
    try {
        const d = await postJson('/api/carpetas_musica/restaurar_defecto');
        if (!d || d.ok !== true) return;
    } catch (e) {
        return;
    }
    await cargarCarpetasMusicaUi();
    dispararEscaneoDiferencial();
}

// Re-escaneo completo de la biblioteca. La carpeta viaja como "ruta" (la lee el
// canal IPC) y como "carpeta" (la lee "/api/comando": un teléfono también re-escanea).
function reescanearTodoUi() {
    escribirTexto('cfg-stats-estado', '⏳ Escaneando archivos FLAC y carátulas en disco...');
    mostrarLoaderBiblioteca('Re-escaneando la biblioteca completa...');
    enviarComando('cambiar_carpeta', { ruta: rutaBibliotecaActual, carpeta: rutaBibliotecaActual });
    setTimeout(() => {
        llamarSiExiste('cerrarModalConfiguracion');
        conmutarVista('biblioteca');
    }, 600);
}
