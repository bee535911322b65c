// Lo común de las pruebas de los controles de la página: abrirla vigilando los
// nombres que nadie define y pulsar cada control visible una vez.
'use strict';

// Sin micrófono en la máquina de pruebas la captura del navegador se rechaza (y lo dice).
const IGNORAR = /Failed to load resource|ERR_FAILED|Acceso a micrófono no disponible|micr[oó]fono/i;

// Abre la página y envuelve llamarSiExiste para anotar cada nombre que nadie define.
async function abrirPaginaVigilada(prueba, opciones = {}) {
    const abierta = await prueba.abrirPagina({ ignorar: IGNORAR, ...opciones });
    // Una ventana que la página abre (el sitio oficial, un enlace) se cierra en cuanto
    // aparece: abierta, pasaría a primer plano y Chromium daría a la página un cuadro
    // por segundo, y cada pulsación esperaría ese cuadro.
    abierta.pagina.on('popup', (emergente) => { emergente.close().catch(() => {}); });
    await abierta.pagina.evaluate(() => {
        window.__nombresMuertos = [];
        const original = window.llamarSiExiste;
        window.llamarSiExiste = function (nombre, ...args) {
            if (typeof window[nombre] !== 'function') window.__nombresMuertos.push(nombre);
            return original(nombre, ...args);
        };
    });
    return abierta;
}
// Pulsa una vez cada control visible que no esté tapado, en el orden del
// documento, hasta que no quede ninguno nuevo (un control puede mostrar otros).
// Deja los de cerrar para el final de cada vuelta. Da cuántos pulsó.
async function pulsarTodo(pagina) {
    let pulsados = 0;
    for (let vuelta = 0; vuelta < 400; vuelta++) {
        const hecho = await pagina.evaluate(() => {
            const visible = (el) => {
                if (el.closest('[data-sin-pulsar]')) return false;
                const r = el.getBoundingClientRect();
                if (r.width < 2 || r.height < 2) return false;
                const s = getComputedStyle(el);
                return s.visibility !== 'hidden' && s.display !== 'none' && Number(s.opacity) > 0.05;
            };
            const destapado = (el) => {
                el.scrollIntoView({ block: 'center', inline: 'center' });
                const r = el.getBoundingClientRect();
                const x = r.left + r.width / 2, y = r.top + r.height / 2;
                if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return false;
                const arriba = document.elementFromPoint(x, y);
                return !!arriba && (arriba === el || el.contains(arriba) || (el.labels && [...el.labels].some((l) => l.contains(arriba))));
            };
            // Un control redibujado (una fila, una tarjeta) es el mismo control: se reconoce por su
            // id, o por su manejador, su clase y su texto.
            const pulsados = window.__controlesPulsados || (window.__controlesPulsados = new Set());
            const clave = (el) => el.id ? '#' + el.id : [el.tagName, el.getAttribute('onclick') || '', el.className,
                (el.textContent || '').trim().slice(0, 40)].join('|');
            const cerrar = (el) => /✕|cerrar|plegar|cancelar/i.test((el.textContent || '') + ' ' + (el.title || '') + ' ' + el.className);
            // Los interruptores ocultos se pulsan por su etiqueta.
            const candidatos = [...document.querySelectorAll('button, select, input[type="checkbox"], input[type="radio"], input[type="range"], [onclick]')]
                .map((el) => (el.matches('input[type="checkbox"], input[type="radio"]') && !visible(el) && el.closest('label')) ? el.closest('label') : el)
                .filter((el) => !pulsados.has(clave(el)) && visible(el) && !el.disabled);
            // Los de cerrar al final (orden estable); cada uno se mira una vez, no en cada comparación.
            const ordenados = candidatos.map((el) => [Number(cerrar(el)), el]).sort((a, b) => a[0] - b[0]).map((p) => p[1]);
            for (const el of ordenados) {
                if (!destapado(el)) continue;
                pulsados.add(clave(el));
                const etiqueta = clave(el);
                if (el.tagName === 'SELECT') {
                    const opciones = [...el.options].filter((o) => !o.disabled);
                    const otra = opciones.find((o) => o.value !== el.value);
                    if (otra) {
                        el.value = otra.value;
                        el.dispatchEvent(new Event('input', { bubbles: true }));
                        el.dispatchEvent(new Event('change', { bubbles: true }));
                    }
                } else if (el.matches('input[type="range"]')) {
                    const min = Number(el.min || 0), max = Number(el.max || 100);
                    el.value = String(min + (max - min) * 0.6);
                    el.dispatchEvent(new Event('input', { bubbles: true }));
                    el.dispatchEvent(new Event('change', { bubbles: true }));
                } else {
                    el.click();
                }
                return etiqueta;
            }
            // Nada más que pulsar: se cierra lo que quede abierto.
            document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }));
            return null;
        }).catch((e) => { throw new Error('al pulsar: ' + e.message); });
        if (hecho === null) break;
        if (process.env.RIDAZER_TRAZA_RECORRIDO) console.log('pulsado', hecho);
        pulsados++;
        // Cada pulsación se deja asentar: lo que pide al programa vuelve antes de la siguiente.
        await pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    }
    return pulsados;
}

module.exports = { abrirPaginaVigilada, pulsarTodo };
