// El documento de la página para las pruebas del navegador. Lo ensambla el
// mismo guion que la compilación (scripts/ensamblar_pagina.py): las pruebas ven
// exactamente lo que el programa sirve.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const RAIZ = path.resolve(__dirname, '..', '..');
const DIR_INTERFAZ = path.join(RAIZ, 'interfaz_escritorio');
const GUION = path.join(RAIZ, 'scripts', 'ensamblar_pagina.py');

// Ensambla ahora las fuentes de interfaz_escritorio/ en un solo documento.
function ensamblarPagina() {
    const carpeta = fs.mkdtempSync(path.join(os.tmpdir(), 'ridazer_pagina_'));
    try {
        const html = path.join(carpeta, 'index.html');
        execFileSync(fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3',
            [GUION, '--fuentes', DIR_INTERFAZ, '--html', html], { stdio: ['ignore', 'ignore', 'inherit'] });
        return fs.readFileSync(html, 'utf8');
    } finally {
        fs.rmSync(carpeta, { recursive: true, force: true });
    }
}

// Las fuentes de la página: la plantilla, las hojas y los guiones.
function fuentesPagina() {
    const lista = [path.join(DIR_INTERFAZ, 'pagina.html')];
    for (const sub of ['estilos', 'guiones']) {
        const dir = path.join(DIR_INTERFAZ, sub);
        if (!fs.existsSync(dir)) continue;
        for (const f of fs.readdirSync(dir)) lista.push(path.join(dir, f));
    }
    return lista;
}

// El documento ensamblado por la compilación si está al día con las fuentes;
// si no, el que se ensambla aquí.
function documentoPagina(rutaCompilada) {
    if (rutaCompilada && fs.existsSync(rutaCompilada)) {
        const t = fs.statSync(rutaCompilada).mtimeMs;
        if (fuentesPagina().every((f) => fs.statSync(f).mtimeMs <= t)) {
            return { texto: fs.readFileSync(rutaCompilada, 'utf8'), origen: rutaCompilada };
        }
    }
    return { texto: ensamblarPagina(), origen: 'ensamblado por la prueba' };
}

module.exports = { ensamblarPagina, documentoPagina, DIR_INTERFAZ };

if (require.main === module) {
    const destino = process.argv[2];
    const doc = ensamblarPagina();
    if (destino) fs.writeFileSync(destino, doc);
    else process.stdout.write(doc);
}
