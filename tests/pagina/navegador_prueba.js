// Lo común de las pruebas de la página en Chromium sin pantalla: el navegador
// de Debian conducido por playwright-core, las esperas y la vigilancia de los
// errores de guion de una página.
'use strict';

let chromium;
try {
    ({ chromium } = require('playwright-core'));
} catch (e) {
    console.error('❌ [Pruebas] Falta playwright-core: ejecute scripts/instalar_playwright.sh');
    process.exit(1);
}

const CHROMIUM = process.env.RIDAZER_CHROMIUM || '/usr/bin/chromium';

// Chromium sin pantalla y sin nada que salga a la red por su cuenta.
function lanzarNavegador(argumentosExtra = []) {
    return chromium.launch({
        executablePath: CHROMIUM,
        headless: true,
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--no-first-run', ...argumentosExtra],
        timeout: 60000
    });
}

// Repite `condicion` (asíncrona) hasta que dé un valor verdadero o venza el plazo.
async function esperarQue(condicion, descripcion, plazo, paso = 100) {
    const fin = Date.now() + plazo;
    for (;;) {
        const v = await condicion();
        if (v) return v;
        if (Date.now() > fin) throw new Error('Tiempo agotado esperando: ' + descripcion);
        await new Promise((r) => setTimeout(r, paso));
    }
}

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

// Opciones del contexto de escritorio (1280 × 880) o de teléfono (390 × 844).
function opcionesContexto(movil, escalaMovil = 1) {
    return movil
        ? { viewport: { width: 390, height: 844 }, deviceScaleFactor: escalaMovil, isMobile: true, hasTouch: true }
        : { viewport: { width: 1280, height: 880 }, deviceScaleFactor: 1 };
}

// Anota en `errores` los errores de guion y de consola de la página, salvo los
// de recursos que no cargan (`ignorar`).
function vigilarErrores(pagina, errores, ignorar = /Failed to load resource/) {
    pagina.on('pageerror', (e) => errores.push('pageerror: ' + e.message));
    pagina.on('console', (m) => {
        if (m.type() === 'error' && !ignorar.test(m.text())) errores.push('console: ' + m.text());
    });
}

// Espera la biblioteca dibujada y deja la vista en la tabla de temas, con la
// vitrina de todos los discos (no por intérprete) debajo.
async function abrirTablaDeTemas(pagina, plazo = 30000) {
    await pagina.waitForSelector('#tbody-pistas tr', { state: 'attached', timeout: plazo });
    await pagina.evaluate(() => { conmutarModoAgrupacionDiscoteca('plano'); cambiarModoBiblioteca('table'); });
}

module.exports = { abrirTablaDeTemas, chromium, CHROMIUM, lanzarNavegador, esperarQue, dormir, opcionesContexto, vigilarErrores };
