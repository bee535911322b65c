// Puente de órdenes: la única salida de la página hacia el back end.
// Primero el canal IPC de la vista web, luego el segundo canal de la vista y, sin
// ninguno (un teléfono, un navegador), un POST a "/api/comando".

// Las acciones cuyas órdenes llevan una sub-acción propia ("play", "in", "seek"...).
// Esa sub-acción nunca viaja con la clave "accion", que nombra la acción misma:
// va con la clave propia de cada acción, la misma que lee el back end.
var CLAVES_SUBACCION = {
    transporte_deck_b: 'accion_transporte',
    ejecutar_loop_deck: 'accion_loop',
    comando_cue_pfl: 'accion_cue'
};

// Copia los campos de una orden sin dejar que ninguno se llame "accion".
function camposOrden(accion, datos) {
    const campos = {};
    if (!datos || typeof datos !== 'object') return campos;
    for (const clave of Object.keys(datos)) {
        if (clave === 'accion') continue;
        campos[clave] = datos[clave];
    }
    if (Object.prototype.hasOwnProperty.call(datos, 'accion')) {
        const claveSub = CLAVES_SUBACCION[accion];
        if (claveSub) {
            if (!Object.prototype.hasOwnProperty.call(campos, claveSub)) campos[claveSub] = datos.accion;
        } else {
            console.warn('[Puente] Campo "accion" descartado en la orden', accion);
        }
    }
    return campos;
}

// Cuándo salió la última orden: una respuesta de telemetría pedida antes ya no
// describe el estado que la orden pidió.
var ultimaOrdenEnviadaMs = 0;

function enviarComando(accion, datos = {}) {
    const campos = camposOrden(accion, datos);
    const mensaje = Object.assign({ accion: accion }, campos);
    if (accion === 'track' && typeof anotarPistaElegida === 'function') anotarPistaElegida(campos.id);
    if (typeof anotarOrdenTransporte === 'function') anotarOrdenTransporte(accion);
    ultimaOrdenEnviadaMs = Date.now();

    try {
        if (window.ipc && typeof window.ipc.postMessage === 'function') {
            window.ipc.postMessage(JSON.stringify(mensaje));
            actualizarChipConexion(true);
            return;
        }
    } catch (e) {
        console.warn('[Puente] Fallo del canal IPC:', e);
    }
    try {
        if (window.chrome && window.chrome.webview && typeof window.chrome.webview.postMessage === 'function') {
            window.chrome.webview.postMessage(JSON.stringify(mensaje));
            actualizarChipConexion(true);
            return;
        }
    } catch (e) {
        console.warn('[Puente] Fallo del canal de la vista web:', e);
    }

    // Por HTTP el nombre de la acción va como clave con valor true, seguido de los campos.
    const cuerpo = {};
    cuerpo[accion] = true;
    Object.assign(cuerpo, campos);
    try {
        fetch(API_BASE + '/api/comando', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify(cuerpo)
        }).then(() => {
            actualizarChipConexion(true);
        }).catch((e) => {
            console.log('Comando local / standalone:', accion);
            actualizarChipConexion(false);
        });
    } catch (e) {
        console.log('Comando local / standalone:', accion);
        actualizarChipConexion(false);
    }
}

function actualizarChipConexion(conectado) {
    const chip = document.getElementById('chip-status-backend');
    if (!chip) return;
    let led = chip.querySelector('.led-conexion');
    let texto = chip.querySelector('.txt-conexion');
    if (!led) {
        led = document.createElement('span');
        led.className = 'led-conexion';
        chip.appendChild(led);
    }
    if (!texto) {
        texto = document.createElement('span');
        texto.className = 'txt-conexion';
        chip.appendChild(texto);
    }
    if (conectado) {
        led.style.background = 'var(--verde-fosforo)';
        led.style.boxShadow = '0 0 8px var(--verde-fosforo)';
        texto.textContent = 'RIDAZER MOTOR: ACTIVO';
        chip.classList.add('conectado');
    } else {
        led.style.background = 'var(--vino-tinto-neon)';
        led.style.boxShadow = 'none';
        texto.textContent = 'STANDALONE';
        chip.classList.remove('conectado');
    }
}

// Enrutamiento de salida: monitor del ordenador o flujo al teléfono.
function conmutarSalida(destino) {
    const pc = document.getElementById('btn-salida-pc');
    const movil = document.getElementById('btn-salida-movil');
    const esPc = destino === 'pc';
    if (pc) pc.classList.toggle('activo', esPc);
    if (movil) movil.classList.toggle('activo', !esPc);
    enviarComando(esPc ? 'salida_pc' : 'salida_movil');
}

var NOMBRES_TOPOLOGIA_SALA = ['Estéreo Audiófilo', 'Mono-Sum Salón 360°', 'Bi-Zona (Salón / Terraza)'];

function conmutarTopologiaSalaUi(modo) {
    const chips = document.querySelectorAll('#topologia-sala-row .preset-chip');
    chips.forEach((chip, i) => chip.classList.toggle('activo', i === modo));
    enviarComando('conmutar_topologia_sala', { modo: modo, vol_zona_b: 0.85 });
    const nombre = NOMBRES_TOPOLOGIA_SALA[modo] || 'Estéreo';
    llamarSiExiste('mostrarNotificacionToast', 'Topología de Sala: ' + nombre);
}

window.enviarComando = enviarComando;
window.actualizarChipConexion = actualizarChipConexion;
window.conmutarSalida = conmutarSalida;
window.conmutarTopologiaSalaUi = conmutarTopologiaSalaUi;
