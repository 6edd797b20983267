import { mountPage } from "./mountPage";
import { NotFoundPage } from "./NotFoundPage";

mountPage(<NotFoundPage />);
